import { invoke } from "../bridge/ipc";
import { on } from "./core";

export const notchApi = {
  hasNotch: () => invoke<boolean>("has_notch"),
  showNotification: (message: string, notifType: "success" | "error" | "warning" | "info", durationMs: number) =>
    invoke<void>("show_notch_notification", { message, notifType, durationMs }),
  setInteractive: (interactive: boolean) => invoke<void>("set_notch_interactive", { interactive }),
  onNotification: on<{ message: string; notifType: string; durationMs: number }>("notch:notification"),
};
