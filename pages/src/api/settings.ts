import { invoke } from "../bridge/ipc";
import { on, onBare } from "./core";
import { rejectionText } from "./errors";

export type ModelChoice = "gpt" | "claude-fast" | "claude-advanced";

// The settings every page keeps in its storage, shared by the windows.
export interface PageSettings {
  audioSource: string;
  autoAnswer: boolean;
  alwaysOnTop: boolean;
  enableNotifications: boolean;
  qualityMode: string;
  listenSpeedMode: string;
  appLanguage: string;
  selectedScenario: string | null;
  showAdvanced: boolean;
  shortcutListen: string;
  shortcutAnswer: string;
  shortcutPanel: string;
  shortcutNotes: string;
  shortcutContext: string;
  shortcutOpacity: string;
  shortcutOpacityUp: string;
  shortcutOpacityDown: string;
  shortcutHide: string;
  shortcutSuggestion1: string;
  shortcutSuggestion2: string;
  shortcutSuggestion3: string;
  shortcutSuggestion4: string;
  detailLevel: string;
  defaultTone: string;
  contextMemory: number;
  privacyMode: string;
  autoDeleteDays: number;
  voiceSensitivity: string;
  stopDelay: number;
  audioQuality: string;
  interfaceOpacity: number;
  hasSeenTutorial: boolean;
  selectedModels: Record<string, string>;
  askModelChoice: ModelChoice;
  visionModelChoice: ModelChoice;
  notchNotificationMode: "notch" | "inApp" | "both";
}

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

// The page settings' fields that the back end keeps.
export type BackEndFields = Pick<
  PageSettings,
  "audioSource" | "qualityMode" | "alwaysOnTop" | "autoDeleteDays" | "enableNotifications" | "hasSeenTutorial" | Extract<keyof PageSettings, `shortcut${string}`>
>;

export function toAppSettings(s: BackEndFields): AppSettings {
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
    return { success: false, error: rejectionText(e) };
  }
}

// What the registered opacity shortcuts send: a toggle, and a signed step of 10 or -10.
export const shortcutEvents = {
  onToggleBackgroundOpacity: onBare("toggle-background-opacity"),
  onAdjustBackgroundOpacity: on<number>("adjust-background-opacity"),
};
