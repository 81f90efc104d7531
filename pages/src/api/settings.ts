import { invoke } from "../bridge/ipc";
import type { PageSettings } from "../stores/settingsStore";
import { on, onBare } from "./core";

// The settings the back end keeps; the page settings' other fields never reach it.
export interface AppSettings {
  audioSource: string;
  qualityMode: string;
  alwaysOnTop: boolean;
  autoDeleteDays: number;
  enableNotifications: boolean;
  hasSeenTutorial: boolean;
  shortcuts: Record<
    | "listen" | "answer" | "panel" | "notes" | "context" | "hide" | "opacity" | "opacityUp" | "opacityDown"
    | "suggestion1" | "suggestion2" | "suggestion3" | "suggestion4",
    string
  >;
}

export function toAppSettings(s: PageSettings): AppSettings {
  return {
    audioSource: s.audioSource,
    qualityMode: s.qualityMode,
    alwaysOnTop: s.alwaysOnTop,
    autoDeleteDays: s.autoDeleteDays,
    enableNotifications: s.enableNotifications,
    hasSeenTutorial: s.hasSeenTutorial,
    shortcuts: {
      listen: s.shortcutListen,
      answer: s.shortcutAnswer,
      panel: s.shortcutPanel,
      notes: s.shortcutNotes,
      context: s.shortcutContext,
      hide: s.shortcutHide,
      opacity: s.shortcutOpacity,
      opacityUp: s.shortcutOpacityUp,
      opacityDown: s.shortcutOpacityDown,
      suggestion1: s.shortcutSuggestion1,
      suggestion2: s.shortcutSuggestion2,
      suggestion3: s.shortcutSuggestion3,
      suggestion4: s.shortcutSuggestion4,
    },
  };
}

export type ShortcutType =
  | "listen" | "answer" | "panel" | "notes" | "context" | "hide" | "opacity" | "opacity_up" | "opacity_down"
  | "suggestion1" | "suggestion2" | "suggestion3" | "suggestion4";

export const settingsApi = {
  getSettings: () => invoke<AppSettings>("get_settings"),
  saveSettings: (settings: AppSettings) => invoke<void>("save_settings", { settings }),
};

export async function tryRegisterShortcut(shortcutType: ShortcutType, accelerator: string): Promise<{ success: true } | { success: false; error: string }> {
  try {
    await invoke("register_app_shortcut", { shortcutType, accelerator });
    return { success: true };
  } catch (e) {
    return { success: false, error: typeof e === "string" ? e : String(e) };
  }
}

// What the registered opacity shortcuts send: a toggle, and a signed step of 10 or -10.
export const shortcutEvents = {
  onToggleBackgroundOpacity: onBare("toggle-background-opacity"),
  onAdjustBackgroundOpacity: on<number>("adjust-background-opacity"),
};
