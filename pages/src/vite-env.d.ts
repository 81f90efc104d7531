/// <reference types="vite/client" />

interface ImportMetaEnv {
  // Analytics project key; empty means no analytics at all.
  readonly VITE_DORV_ANALYTICS_KEY?: string;
  // From build-settings.json, as the program's page policy names them ("" for none).
  readonly VITE_DORV_ANALYTICS_HOST: string;
  readonly VITE_DORV_MEDIA_HOST: string;
  // Videos on the media host, from build-settings.json: the permissions guide ("" for none) and the
  // tutorial's showcase videos (separated by spaces, "" for none).
  readonly VITE_DORV_PERMISSIONS_GUIDE_VIDEO: string;
  readonly VITE_DORV_TUTORIAL_VIDEOS: string;
  // The maker's web site, issue tracker and contact address, from build-settings.json ("" for none).
  readonly VITE_DORV_WEBSITE_URL: string;
  readonly VITE_DORV_ISSUE_TRACKER_URL: string;
  readonly VITE_DORV_CONTACT_EMAIL: string;
  // The program's version, from the package (which matches the CMake project).
  readonly VITE_DORV_VERSION: string;
  // Forces the Listen audio source ("system", "mic" or "mix"); wins over the browser-storage override.
  readonly VITE_DORV_AUDIO_SOURCE_OVERRIDE?: string;
}

// The GFM rules for turndown (tables, strike-through, task lists); the package ships no types.
declare module "turndown-plugin-gfm" {
  import type TurndownService from "turndown";
  export const gfm: TurndownService.Plugin;
}
