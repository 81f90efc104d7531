import { invoke } from "./ipc";

// The shell's own operations on the calling window.
export const currentWindow = {
  hide: () => invoke<void>("plugin:window|hide"),
  show: () => invoke<void>("plugin:window|show"),
  center: () => invoke<void>("plugin:window|center"),
  isVisible: () => invoke<boolean>("plugin:window|is_visible"),
  setSize: (width: number, height: number) => invoke<void>("plugin:window|set_size", { width, height }),
};
