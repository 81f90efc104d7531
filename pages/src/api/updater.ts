import { invoke, listen } from "../bridge/ipc";
import { cmd, onBare, type Listener } from "./core";

export const updaterApi = {
  checkForUpdate: () => invoke<{ available: boolean; version?: string; body?: string }>("check_for_update"),
  installUpdate: cmd("install_update"),
  onProgress: (cb: Listener<number>) =>
    listen<{ percent?: number }>("update:progress", (p) => cb(Math.min(100, Math.max(0, Number(p?.percent) || 0)))),
  onReady: onBare("update:ready"),
};
