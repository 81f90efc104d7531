import { create } from "zustand";
import { readInterfaceLanguageWith } from "../api/language";
import { notesService } from "../api/notes";
import { pageEvents } from "../api/pageEvents";
import { settingsApi, toAppSettings, tryRegisterShortcut, type ModelChoice, type PageSettings, type ShortcutType } from "../api/settings";
import { windowApi } from "../api/windows";
import { translate } from "../i18n/translate";
import { logger } from "../lib/logger";
import { isRecord, readStoredText, reportBadStored } from "../lib/storedValue";
import { normalizeAccelerator } from "./accelerator";

export const SETTINGS_KEY = "dorv-app-settings";
export const SYNC_CHANNEL = "dorv-settings-sync";

export const defaultSettings: PageSettings = {
  audioSource: "mic",
  autoAnswer: true,
  alwaysOnTop: true,
  enableNotifications: true,
  qualityMode: "balanced",
  listenSpeedMode: "fast",
  appLanguage: "en",
  selectedScenario: null,
  showAdvanced: false,
  shortcutListen: "CommandOrControl+Shift+L",
  shortcutAnswer: "CommandOrControl+Shift+I",
  shortcutPanel: "CommandOrControl+Shift+P",
  shortcutNotes: "CommandOrControl+Shift+N",
  shortcutContext: "CommandOrControl+Shift+V",
  shortcutOpacity: "CommandOrControl+Shift+O",
  shortcutOpacityUp: "CommandOrControl+Shift+Up",
  shortcutOpacityDown: "CommandOrControl+Shift+Down",
  shortcutHide: "CommandOrControl+Shift+H",
  shortcutSuggestion1: "CommandOrControl+1",
  shortcutSuggestion2: "CommandOrControl+2",
  shortcutSuggestion3: "CommandOrControl+3",
  shortcutSuggestion4: "CommandOrControl+4",
  detailLevel: "medium",
  defaultTone: "professional",
  contextMemory: 5,
  privacyMode: "normal",
  autoDeleteDays: 30,
  voiceSensitivity: "medium",
  stopDelay: 2000,
  audioQuality: "standard",
  interfaceOpacity: 0.9,
  hasSeenTutorial: false,
  selectedModels: {},
  askModelChoice: "gpt",
  visionModelChoice: "gpt",
  notchNotificationMode: "notch",
};

// The shortcut fields with the type the back end registers them under, in table order.
export const shortcutFields = [
  ["shortcutListen", "listen"],
  ["shortcutAnswer", "answer"],
  ["shortcutPanel", "panel"],
  ["shortcutNotes", "notes"],
  ["shortcutContext", "context"],
  ["shortcutOpacity", "opacity"],
  ["shortcutOpacityUp", "opacity_up"],
  ["shortcutOpacityDown", "opacity_down"],
  ["shortcutHide", "hide"],
  ["shortcutSuggestion1", "suggestion1"],
  ["shortcutSuggestion2", "suggestion2"],
  ["shortcutSuggestion3", "suggestion3"],
  ["shortcutSuggestion4", "suggestion4"],
] as const satisfies ReadonlyArray<readonly [keyof PageSettings, ShortcutType]>;

export type ShortcutField = (typeof shortcutFields)[number][0];

const settingKeys = Object.keys(defaultSettings) as Array<keyof PageSettings>;
const modelChoices: ModelChoice[] = ["gpt", "claude-fast", "claude-advanced"];

const notchModes: Array<PageSettings["notchNotificationMode"]> = ["notch", "inApp", "both"];

// A stored field is taken only with its default's type; an old model name is brought up to date below.
function fits(key: keyof PageSettings, value: unknown): boolean {
  const d = defaultSettings[key];
  if (key === "selectedScenario") return value === null || typeof value === "string";
  if (key === "selectedModels") return isRecord(value) && Object.values(value).every((m) => typeof m === "string");
  if (key === "askModelChoice" || key === "visionModelChoice") return typeof value === "string";
  if (key === "notchNotificationMode") return notchModes.includes(value as PageSettings["notchNotificationMode"]);
  if (typeof d === "number") return typeof value === "number" && Number.isFinite(value);
  return typeof value === typeof d;
}

// The defaults overlaid with what was stored, with older values brought up to date (not written back).
export function parseStoredSettings(json: string | null): PageSettings {
  if (json === null) return { ...defaultSettings };
  let stored: unknown;
  try {
    stored = JSON.parse(json);
  } catch {
    reportBadStored(SETTINGS_KEY, "not JSON");
    return { ...defaultSettings };
  }
  if (!isRecord(stored)) {
    reportBadStored(SETTINGS_KEY, "not an object");
    return { ...defaultSettings };
  }
  const s = { ...defaultSettings } as Record<string, unknown>;
  const bad: string[] = [];
  for (const key of settingKeys) {
    if (!(key in stored)) continue;
    if (fits(key, stored[key])) s[key] = stored[key];
    else bad.push(key);
  }
  if (bad.length) reportBadStored(SETTINGS_KEY, `bad ${bad.join(", ")}`);
  const settings = s as unknown as PageSettings;
  if (!modelChoices.includes(settings.askModelChoice)) settings.askModelChoice = "gpt";
  if (!modelChoices.includes(settings.visionModelChoice)) settings.visionModelChoice = "gpt";
  if (settings.shortcutAnswer === "CommandOrControl+Shift+R" || settings.shortcutAnswer === "CommandOrControl+Shift+A")
    settings.shortcutAnswer = "CommandOrControl+Shift+I";
  if (settings.shortcutContext === "CommandOrControl+Shift+C") settings.shortcutContext = "CommandOrControl+Shift+V";
  return settings;
}

const readStored = (): string | null => readStoredText(SETTINGS_KEY);

// What another window may have stored since this one loaded; nothing when there is no readable object,
// so a damaged entry never turns this window's settings into the defaults.
function storedState(json = readStored()): PageSettings | undefined {
  if (json === null) return undefined;
  try {
    if (!isRecord(JSON.parse(json))) return undefined;
  } catch {
    return undefined;
  }
  return parseStoredSettings(json);
}

function pick(state: PageSettings): PageSettings {
  const out = {} as Record<string, unknown>;
  for (const key of settingKeys) out[key] = state[key];
  return out as unknown as PageSettings;
}

// The channel this window listens on once its sync has started. Posting on it keeps the message from
// coming back to this window: a change of its own heard late would undo a newer one.
let syncChannel: BroadcastChannel | null = null;

function post(message: unknown): void {
  try {
    if (syncChannel) return syncChannel.postMessage(message);
    const channel = new BroadcastChannel(SYNC_CHANNEL);
    channel.postMessage(message);
    channel.close();
  } catch {
    // a window without the channel still has the storage event
  }
}

export interface SettingsActions {
  saveSettings(partial: Partial<PageSettings>): PageSettings;
  loadSettings(): Promise<void>;
  setAudioSource(v: string): Promise<boolean>;
  setAlwaysOnTop(v: boolean): Promise<boolean>;
  setEnableNotifications(v: boolean): Promise<boolean>;
  setQualityMode(v: string): Promise<boolean>;
  setListenSpeedMode(v?: string): Promise<boolean>;
  setHasSeenTutorial(v: boolean): Promise<boolean>;
  setAppLanguage(v: string): void;
  setAutoAnswer(v: boolean): void;
  setShowAdvanced(v: boolean): void;
  setAudioQuality(v: string): void;
  setInterfaceOpacity(v: number): void;
  setSelectedModel(context: string, model: string): void;
  getSelectedModel(context: string): string | undefined;
  setAskModelChoice(v: ModelChoice): void;
  setVisionModelChoice(v: ModelChoice): void;
  setNotchNotificationMode(v: PageSettings["notchNotificationMode"]): void;
  setAutoDeleteDays(days: number): Promise<void>;
  setShortcut(field: ShortcutField, value: string): Promise<boolean>;
  setShortcutListen(v: string): Promise<boolean>;
  setShortcutAnswer(v: string): Promise<boolean>;
  setShortcutPanel(v: string): Promise<boolean>;
  setShortcutNotes(v: string): Promise<boolean>;
  setShortcutContext(v: string): Promise<boolean>;
  setShortcutOpacity(v: string): Promise<boolean>;
  setShortcutOpacityUp(v: string): Promise<boolean>;
  setShortcutOpacityDown(v: string): Promise<boolean>;
  setShortcutHide(v: string): Promise<boolean>;
  setShortcutSuggestion1(v: string): Promise<boolean>;
  setShortcutSuggestion2(v: string): Promise<boolean>;
  setShortcutSuggestion3(v: string): Promise<boolean>;
  setShortcutSuggestion4(v: string): Promise<boolean>;
  resetSettings(): Promise<boolean>;
  resetAudioSettings(): Promise<boolean>;
  resetShortcutSettings(): Promise<boolean>;
  resetPrivacySettings(): void;
  resetStyleSettings(): void;
  restartTutorial(): Promise<boolean>;
}

export type SettingsState = PageSettings & SettingsActions;

export const useSettingsStore = create<SettingsState>()((set, get) => {
  const text = (ns: string, key: string, fallback: string) => translate(get().appLanguage, ns, key, fallback);

  // Writes only what changed, over what is stored now, so a field another window wrote meanwhile is kept.
  function saveSettings(partial: Partial<PageSettings>): PageSettings {
    const before = pick(get());
    const base = storedState() ?? before;
    const next: PageSettings = { ...base, ...partial };
    try {
      localStorage.setItem(SETTINGS_KEY, JSON.stringify(next));
    } catch (e) {
      logger.error("Error saving settings:", {}, e);
    }
    set(next);
    if (partial.appLanguage !== undefined && partial.appLanguage !== before.appLanguage)
      post({ type: "language-change", language: partial.appLanguage });
    if (partial.listenSpeedMode !== undefined && partial.listenSpeedMode !== before.listenSpeedMode)
      post({ type: "listen-speed-mode-change", listenSpeedMode: partial.listenSpeedMode });
    if (shortcutFields.some(([f]) => partial[f] !== undefined && partial[f] !== before[f]))
      post({ type: "shortcuts-change", shortcuts: Object.fromEntries(shortcutFields.map(([f]) => [f, next[f]])) });
    return next;
  }

  // A setter that the back end must accept: on a refusal the field goes back to what it was.
  async function backed<K extends keyof PageSettings>(field: K, value: PageSettings[K], undo = true): Promise<boolean> {
    const old = get()[field];
    const next = saveSettings({ [field]: value } as Partial<PageSettings>);
    try {
      await settingsApi.saveSettings(toAppSettings(next));
      return true;
    } catch (e) {
      logger.warn("Failed to save settings", { field, error: String(e) });
      if (undo) saveSettings({ [field]: old } as Partial<PageSettings>);
      return false;
    }
  }

  const saveBackEnd = () => settingsApi.saveSettings(toAppSettings(pick(get()))).catch(() => {});

  async function setShortcut(field: ShortcutField, value: string): Promise<boolean> {
    const type = shortcutFields.find(([f]) => f === field)![1];
    const old = get()[field];
    saveSettings({ [field]: value } as Partial<PageSettings>);
    void saveBackEnd();
    const restore = (reason: string) => {
      saveSettings({ [field]: old } as Partial<PageSettings>);
      void saveBackEnd();
      logger.error(reason, { shortcut: field });
      return false;
    };
    try {
      const result = await tryRegisterShortcut(type, normalizeAccelerator(value) as string);
      if (result.success) return true;
      return restore(result.error || text("settings", "toast_shortcut_register_failed", "Unable to register this shortcut. It may already be in use."));
    } catch {
      return restore(text("settings", "toast_shortcut_register_failed_now", "Unable to register this shortcut right now."));
    }
  }

  return {
    ...defaultSettings,
    saveSettings,
    // Onboarding records the finished tutorial in the back end only; without taking the flag from
    // there, this window's next whole-state save would write it back as false. It is stored locally
    // so that the storage event brings it to every other window.
    async loadSettings() {
      set(parseStoredSettings(readStored()));
      const atLoad = get().hasSeenTutorial;
      let seen: unknown;
      try {
        seen = (await settingsApi.getSettings())?.hasSeenTutorial;
      } catch (e) {
        logger.warn("Failed to read the tutorial flag from the back end", { error: String(e) });
        return;
      }
      if (typeof seen !== "boolean" || seen === atLoad || get().hasSeenTutorial !== atLoad) return;
      saveSettings({ hasSeenTutorial: seen });
    },
    setAudioSource: (v) => backed("audioSource", v),
    setAlwaysOnTop: (v) => backed("alwaysOnTop", v),
    setEnableNotifications: (v) => backed("enableNotifications", v),
    setQualityMode: (v) => backed("qualityMode", v),
    setListenSpeedMode: () => backed("listenSpeedMode", "fast"),
    setHasSeenTutorial: (v) => backed("hasSeenTutorial", v, false),
    setAppLanguage: (v) => void saveSettings({ appLanguage: v }),
    setAutoAnswer: (v) => void saveSettings({ autoAnswer: v }),
    setShowAdvanced: (v) => void saveSettings({ showAdvanced: v }),
    setAudioQuality: (v) => void saveSettings({ audioQuality: v }),
    setInterfaceOpacity: (v) => void saveSettings({ interfaceOpacity: v }),
    setSelectedModel: (context, model) => void saveSettings({ selectedModels: { ...get().selectedModels, [context]: model } }),
    getSelectedModel(context) {
      const model = get().selectedModels?.[context];
      return model === "gpt-5.5" ? "gpt-5.6" : model;
    },
    setAskModelChoice: (v) => void saveSettings({ askModelChoice: v }),
    setVisionModelChoice: (v) => void saveSettings({ visionModelChoice: v }),
    setNotchNotificationMode: (v) => void saveSettings({ notchNotificationMode: v }),
    async setAutoDeleteDays(days) {
      saveSettings({ autoDeleteDays: days });
      try {
        await notesService.cleanupOldNotes(days);
      } catch (e) {
        logger.warn("Failed to cleanup old notes after autoDeleteDays change", { error: String(e) });
      }
    },
    setShortcut,
    setShortcutListen: (v) => setShortcut("shortcutListen", v),
    setShortcutAnswer: (v) => setShortcut("shortcutAnswer", v),
    setShortcutPanel: (v) => setShortcut("shortcutPanel", v),
    setShortcutNotes: (v) => setShortcut("shortcutNotes", v),
    setShortcutContext: (v) => setShortcut("shortcutContext", v),
    setShortcutOpacity: (v) => setShortcut("shortcutOpacity", v),
    setShortcutOpacityUp: (v) => setShortcut("shortcutOpacityUp", v),
    setShortcutOpacityDown: (v) => setShortcut("shortcutOpacityDown", v),
    setShortcutHide: (v) => setShortcut("shortcutHide", v),
    setShortcutSuggestion1: (v) => setShortcut("shortcutSuggestion1", v),
    setShortcutSuggestion2: (v) => setShortcut("shortcutSuggestion2", v),
    setShortcutSuggestion3: (v) => setShortcut("shortcutSuggestion3", v),
    setShortcutSuggestion4: (v) => setShortcut("shortcutSuggestion4", v),
    // The defaults are stored as well, so the language set right after by "Restore defaults"
    // is merged over defaults rather than over the old stored state.
    async resetSettings() {
      saveSettings({ ...defaultSettings });
      try {
        await settingsApi.saveSettings(toAppSettings(defaultSettings));
        return true;
      } catch {
        return false;
      }
    },
    // One after the other: each save sends the whole state, so a save started before an earlier
    // one's undo would store the refused value in the back end after all.
    async resetAudioSettings() {
      const s = get();
      const results: boolean[] = [];
      results.push(await s.setAudioSource(defaultSettings.audioSource));
      results.push(await s.setEnableNotifications(defaultSettings.enableNotifications));
      results.push(await s.setQualityMode(defaultSettings.qualityMode));
      results.push(await s.setListenSpeedMode(defaultSettings.listenSpeedMode));
      saveSettings({ audioQuality: defaultSettings.audioQuality, voiceSensitivity: defaultSettings.voiceSensitivity, stopDelay: defaultSettings.stopDelay });
      return results.every(Boolean);
    },
    async resetShortcutSettings() {
      try {
        saveSettings(Object.fromEntries(shortcutFields.map(([f]) => [f, defaultSettings[f]])) as Partial<PageSettings>);
        void saveBackEnd();
        const results = await Promise.all(shortcutFields.map(([f, type]) => tryRegisterShortcut(type, normalizeAccelerator(defaultSettings[f]) as string)));
        if (results.every((r) => r.success)) return true;
        logger.warn(text("shortcuts_tab", "toast_reset_partial", "Some shortcuts could not be registered."));
        return false;
      } catch {
        return false;
      }
    },
    resetPrivacySettings: () => void saveSettings({ privacyMode: defaultSettings.privacyMode, autoDeleteDays: defaultSettings.autoDeleteDays }),
    resetStyleSettings: () => void saveSettings({ interfaceOpacity: defaultSettings.interfaceOpacity }),
    async restartTutorial() {
      const ok = await get().setHasSeenTutorial(false);
      try {
        await windowApi.closePanelWindow();
      } catch (e) {
        logger.warn("Failed to close panel window before tutorial restart", { error: String(e) });
      }
      try {
        await pageEvents.emit("tutorial:restart");
      } catch (e) {
        logger.warn("Failed to emit tutorial restart", { error: String(e) });
      }
      return ok;
    },
  };
});

// The texts that services write themselves follow the language chosen here.
readInterfaceLanguageWith(() => useSettingsStore.getState().appLanguage);

// Every page follows the other windows: the sync channel for language, shortcuts and listen speed,
// and the storage event for everything another window stored.
export function startSettingsSync(): () => void {
  const store = useSettingsStore;
  let channel: BroadcastChannel | null = null;
  try {
    channel = new BroadcastChannel(SYNC_CHANNEL);
    channel.onmessage = (e: MessageEvent) => {
      const m = e.data as { type?: string; language?: string; listenSpeedMode?: string; shortcuts?: Record<string, string> };
      if (m?.type === "language-change" && typeof m.language === "string") {
        // Taken as it is, not written and told again: the window that chose it did both, and an
        // echo heard after a newer choice would bring the older language back everywhere.
        if (m.language !== store.getState().appLanguage) store.setState({ appLanguage: m.language });
      } else if (m?.type === "shortcuts-change" && m.shortcuts) {
        const patch: Record<string, string> = {};
        for (const [f] of shortcutFields) if (typeof m.shortcuts[f] === "string") patch[f] = m.shortcuts[f];
        store.setState(patch);
      } else if (m?.type === "listen-speed-mode-change" && typeof m.listenSpeedMode === "string") {
        store.setState({ listenSpeedMode: m.listenSpeedMode });
      }
    };
  } catch {
    channel = null;
  }
  syncChannel = channel;
  const onStorage = (e: StorageEvent) => {
    if (e.key !== SETTINGS_KEY || e.newValue === null) return;
    // Storage events can arrive late, after a newer write of this window: what is stored now wins.
    // A damaged entry leaves this window as it is.
    const now = storedState(readStored() ?? e.newValue);
    if (now) store.setState(now);
  };
  window.addEventListener("storage", onStorage);
  return () => {
    if (syncChannel === channel) syncChannel = null;
    channel?.close();
    window.removeEventListener("storage", onStorage);
  };
}
