import { invoke } from "../bridge/ipc";

// Only web and mail links leave the program; anything else (file:, javascript:, custom schemes) is refused here
// before the back end checks again.
export function isOpenableUrl(url: string): boolean {
  try {
    const scheme = new URL(url).protocol;
    return scheme === "http:" || scheme === "https:" || scheme === "mailto:";
  } catch {
    return false;
  }
}

export const appInfoApi = {
  openExternal(url: string): Promise<void> {
    if (!isOpenableUrl(url)) return Promise.reject("only http, https and mailto links can be opened");
    return invoke<void>("open_external", { url });
  },
  getVersion: () => invoke<string>("get_version"),
  getPlatform: () => invoke<string>("get_platform"),
  getAppInfo: () => invoke<Record<string, unknown>>("get_app_info"),
};
