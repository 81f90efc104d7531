// @vitest-environment jsdom
// Every key the pages read from the browser's storage, holding what a user's machine may hold: the
// reader gives its default, says so in one line however often it reads, and writes nothing.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMicrophonePermission, GRANTED_ONCE_KEY } from "../api/permissions";
import { MockBackend } from "../bridge/mockBridge";
import { audioSourceOverride, OVERRIDE_KEY } from "../features/listen/audioSource";
import { readViewMode, VIEW_MODE_KEY } from "../features/notes/noteRules";
import { TagStore, TAGS_KEY } from "../features/notes/tagStore";
import { LAST_TAB_KEY, readLastTab } from "../features/settings/lastTab";
import { readLastResponse } from "../features/vision/useVisionAnalysis";
import { LAST_RESPONSE_KEY, LOCK_KEY, MODE_KEY, readMode, SESSION_KEY, TICKET_KEY, VisionTicket, type VisionConversation } from "../features/vision/visionAnalysis";
import { VisionFollowUp, type FollowUpContext } from "../features/vision/visionFollowUp";
import { defaultSettings, SETTINGS_KEY, useSettingsStore } from "../stores/settingsStore";
import { THEME_KEY, useThemeStore, type Theme } from "../stores/themeStore";
import { logger } from "../lib/logger";
import { forgetBadStoredReports, STORED_LIMIT } from "../lib/storedValue";
import { startLanguage } from "./pageInit";

const customTheme: Theme = { id: "custom-1", name: "Mine", isDefault: false, colors: { primary: "#123456", secondary: "", accent: "", background: "", backgroundSolid: "#000000", surface: "", card: "", text: "", textSecondary: "", textMuted: "", success: "", warning: "", error: "", info: "", border: "", divider: "", overlay: "", interfaceOpacity: 90 } };
const goodTag = { id: "tag_1", name: "work", color: "#ef4444", count: 2, createdAt: 1, lastUsed: 5 };

interface Reader {
  storage: "local" | "session";
  // A value this program writes itself.
  good: string;
  // What the page takes from the key.
  read(): unknown;
}

const readers: Record<string, Reader> = {
  [SETTINGS_KEY]: {
    storage: "local",
    good: JSON.stringify({ ...defaultSettings, appLanguage: "de", autoDeleteDays: 7 }),
    read: async () => {
      await useSettingsStore.getState().loadSettings();
      const s = useSettingsStore.getState();
      return { settings: Object.fromEntries(Object.keys(defaultSettings).map((k) => [k, s[k as keyof typeof s]])), language: startLanguage() };
    },
  },
  [THEME_KEY]: {
    storage: "local",
    good: JSON.stringify({ state: { currentMode: "custom", currentTheme: customTheme, backgroundOpacity: 55, customThemes: [customTheme] }, version: 0 }),
    read: async () => {
      await useThemeStore.persist.rehydrate();
      const s = useThemeStore.getState();
      return { hydrated: useThemeStore.persist.hasHydrated(), mode: s.currentMode, theme: s.currentTheme, opacity: s.backgroundOpacity, custom: s.customThemes };
    },
  },
  [TAGS_KEY]: { storage: "local", good: JSON.stringify([goodTag]), read: () => new TagStore().getAllTags() },
  [VIEW_MODE_KEY]: { storage: "local", good: "list", read: () => readViewMode() },
  [LAST_TAB_KEY]: { storage: "local", good: "shortcuts", read: () => readLastTab() },
  [OVERRIDE_KEY]: { storage: "local", good: "mix", read: () => audioSourceOverride(null) },
  [MODE_KEY]: { storage: "local", good: "auto", read: () => readMode() },
  [SESSION_KEY]: {
    storage: "local",
    good: "vision_1700000000000_abcdefgh",
    read: () => new VisionFollowUp({} as VisionConversation, () => {}, () => ({}) as FollowUpContext).state.sessionId,
  },
  [LAST_RESPONSE_KEY]: { storage: "local", good: "A login form with two fields.", read: () => readLastResponse() },
  [GRANTED_ONCE_KEY]: {
    storage: "local",
    good: "true",
    // The back end cannot tell and the browser was never asked: only the flag decides whether to probe.
    read: () => createMicrophonePermission({ getUserMedia: () => Promise.reject(new Error("NotFoundError")), queryPermission: async () => "prompt" }).getMicrophoneStatus(),
  },
  [LOCK_KEY]: {
    storage: "session",
    good: "99000",
    // Whether a new analysis may start; the ticket it takes is given back, so that the read alone is left.
    read: () => {
      const saved = sessionStorage.getItem(LOCK_KEY);
      const free = new VisionTicket(() => 100_000, () => undefined).acquire(false) !== null;
      sessionStorage.removeItem(TICKET_KEY);
      if (saved === null) sessionStorage.removeItem(LOCK_KEY);
      else sessionStorage.setItem(LOCK_KEY, saved);
      return free;
    },
  },
};

const huge = (text: string) => text + " ".repeat(STORED_LIMIT + 1 - text.length);
const hugeJson = (value: Record<string, unknown>) => JSON.stringify({ ...value, padding: "x".repeat(STORED_LIMIT) });

// What is stored, under which key, and the value used (absent: what the page uses when the key holds nothing).
type Case = [kind: string, key: string, stored: string, used?: (nothing: unknown) => unknown];
const cases: Case[] = [
  ["broken JSON", SETTINGS_KEY, '{"appLanguage": "de",'],
  ["a number", SETTINGS_KEY, "42"],
  ["an array", SETTINGS_KEY, '["de"]'],
  ["a string", SETTINGS_KEY, '"de"'],
  [
    "fields of wrong types beside good ones",
    SETTINGS_KEY,
    JSON.stringify({ appLanguage: "de", interfaceOpacity: "high", hasSeenTutorial: "yes", selectedModels: [1], shortcutListen: { key: "L" }, autoDeleteDays: null, notchNotificationMode: 3 }),
    (nothing) => {
      const n = nothing as { settings: object };
      return { settings: { ...n.settings, appLanguage: "de" }, language: "de" };
    },
  ],
  ["several MB", SETTINGS_KEY, hugeJson({ appLanguage: "de" })],
  ["broken JSON", THEME_KEY, '{"state": {"currentMode": "dark"'],
  ["a number", THEME_KEY, "7"],
  ["a state that is a number", THEME_KEY, '{"state": 5, "version": 0}'],
  [
    "fields of wrong types beside good ones",
    THEME_KEY,
    JSON.stringify({ state: { currentMode: "purple", currentTheme: "dark", backgroundOpacity: "55", customThemes: [customTheme, { id: 2 }, null] }, version: 0 }),
    (nothing) => ({ ...(nothing as object), custom: [customTheme] }),
  ],
  ["custom themes not a list", THEME_KEY, JSON.stringify({ state: { currentMode: "dark", customThemes: "many" }, version: 0 }), (nothing) => ({ ...(nothing as object), mode: "dark" })],
  ["several MB", THEME_KEY, hugeJson({ state: { currentMode: "dark" }, version: 0 })],
  ["broken JSON", TAGS_KEY, '[{"id": "tag_1"'],
  ["an object", TAGS_KEY, JSON.stringify(goodTag)],
  [
    "entries of wrong types beside a good one",
    TAGS_KEY,
    JSON.stringify([goodTag, 5, null, { id: 3, name: "x" }, { id: "tag_2", name: "late", count: "4", color: 1, lastUsed: 9 }]),
    () => [{ id: "tag_2", name: "late", count: 0, color: expect.any(String), createdAt: 0, lastUsed: 9 }, goodTag],
  ],
  ["several MB", TAGS_KEY, huge("[]")],
  ["an unknown mode", VIEW_MODE_KEY, "table"],
  ["JSON", VIEW_MODE_KEY, '"list"'],
  ["several MB", VIEW_MODE_KEY, huge("list")],
  ["an unknown tab", LAST_TAB_KEY, "privacy"],
  ["a number", LAST_TAB_KEY, "3"],
  ["several MB", LAST_TAB_KEY, huge("styles")],
  ["an unknown source", OVERRIDE_KEY, "speakers"],
  ["several MB", OVERRIDE_KEY, huge("mic")],
  ["an unknown mode", MODE_KEY, "always"],
  ["several MB", MODE_KEY, huge("auto")],
  ["several MB", SESSION_KEY, huge("vision_1_a")],
  ["several MB", LAST_RESPONSE_KEY, huge("An analysis")],
  ["a flag of another kind", GRANTED_ONCE_KEY, "yes"],
  ["a time that is no number", LOCK_KEY, "soon"],
];

let backend: MockBackend;
let lines: unknown[][];

function plant(key: string, value: string) {
  (readers[key].storage === "session" ? sessionStorage : localStorage).setItem(key, value);
}
function everything(): Record<string, string | null> {
  return Object.fromEntries(Object.entries(readers).map(([k, r]) => [k, (r.storage === "session" ? sessionStorage : localStorage).getItem(k)]));
}

beforeEach(() => {
  // Setting the theme store stores it: before the storage is emptied.
  useThemeStore.setState(useThemeStore.getInitialState(), true);
  localStorage.clear();
  sessionStorage.clear();
  forgetBadStoredReports();
  backend = new MockBackend();
  backend.install("panel");
  backend.reply("get_settings", { hasSeenTutorial: false }).reply("get_microphone_status", "unknown");
  useSettingsStore.setState({ ...defaultSettings });
  lines = [];
  for (const level of ["error", "warn", "info"] as const) vi.spyOn(logger, level).mockImplementation((...args: unknown[]) => void lines.push(args));
});

afterEach(() => {
  vi.restoreAllMocks();
  forgetBadStoredReports();
});

describe("a bad stored value", () => {
  it.each(cases)("%s under %s gives way to the default, in one line, and nothing stored changes", async (_kind, key, bad, expected) => {
    for (const [k, r] of Object.entries(readers)) if (k !== key) plant(k, r.good);
    const nothing = await readers[key].read();
    expect(lines).toEqual([]);

    plant(key, bad);
    const before = everything();
    const first = await readers[key].read();
    const second = await readers[key].read();
    expect(first).toEqual(expected ? expected(nothing) : nothing);
    expect(second).toEqual(first);
    expect(lines).toHaveLength(1);
    expect(String(lines[0][0])).toContain(key);
    expect(everything()).toEqual(before);
  });

  it.each(Object.keys(readers))("the table's good value under %s is taken", async (key) => {
    const nothing = await readers[key].read();
    plant(key, readers[key].good);
    expect(await readers[key].read()).not.toEqual(nothing);
    expect(lines).toEqual([]);
  });
});
