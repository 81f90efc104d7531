// The build's settings shared by the page bundle, the pages' browser harness and the program, which
// reads build-settings.json at configure time: the foreign hosts the pages may reach, and the maker's
// addresses that the settings page opens.
import settings from "./build-settings.json";

export interface BuildSettings {
  analyticsHost: string;
  mediaHost: string;
}

export interface SupportAddresses {
  websiteUrl: string;
  issueTrackerUrl: string;
  contactEmail: string;
}

// A host as the policy and the pages name it: a plain https origin, one trailing slash dropped;
// anything else (a path, another scheme, a text that would add a directive) is no host at all.
export function policyOrigin(host: string): string {
  const origin = host.endsWith("/") ? host.slice(0, -1) : host;
  return /^https:\/\/[A-Za-z0-9.:-]+$/.test(origin) ? origin : "";
}

export function buildSettings(raw: BuildSettings = settings): BuildSettings {
  return { analyticsHost: policyOrigin(raw.analyticsHost), mediaHost: policyOrigin(raw.mediaHost) };
}

// The web site and the issue tracker as plain https addresses (one trailing slash dropped) and the
// contact as a bare mail address; anything else is no address, and its button is not shown.
export function supportAddresses(raw: Partial<SupportAddresses> = settings): SupportAddresses {
  const web = (v: unknown) => {
    const text = typeof v === "string" ? v.replace(/\/$/, "") : "";
    return /^https:\/\/[A-Za-z0-9.:-]+(\/[A-Za-z0-9._~\/-]*)?$/.test(text) ? text : "";
  };
  const mail = typeof raw.contactEmail === "string" && /^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$/.test(raw.contactEmail) ? raw.contactEmail : "";
  return { websiteUrl: web(raw.websiteUrl), issueTrackerUrl: web(raw.issueTrackerUrl), contactEmail: mail };
}

// The policy the program sends with every page: our own files, plus the analytics host for
// connections and the media host for videos.
export function contentSecurityPolicy(raw: BuildSettings = settings): string {
  const { analyticsHost, mediaHost } = buildSettings(raw);
  const media = ["media-src 'self' blob:", mediaHost].filter(Boolean).join(" ");
  const connect = ["connect-src 'self'", analyticsHost].filter(Boolean).join(" ");
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    media,
    connect,
    "frame-src 'self'",
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'none'",
    "frame-ancestors 'self'",
  ].join("; ");
}

export interface MediaPaths {
  mediaHost: string;
  permissionsGuideVideo?: string;
  tutorialVideos?: string[];
}

// The videos on the media host as full addresses: a plain path under a usable host, else none, so
// that a page never asks a host the policy would refuse.
export function mediaAddresses(raw: MediaPaths = settings): { permissionsGuideVideo: string; tutorialVideos: string[] } {
  const host = policyOrigin(raw.mediaHost);
  const at = (path: unknown) => (host && typeof path === "string" && /^\/[A-Za-z0-9._~\/-]+$/.test(path) && !path.includes("..") ? host + path : "");
  return {
    permissionsGuideVideo: at(raw.permissionsGuideVideo),
    tutorialVideos: (Array.isArray(raw.tutorialVideos) ? raw.tutorialVideos : []).map(at).filter(Boolean),
  };
}
