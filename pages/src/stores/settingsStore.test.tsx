// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { useI18n } from "../i18n/useI18n";
import { acceleratorKeyCaps, normalizeAccelerator } from "./accelerator";
import { SETTINGS_KEY, SYNC_CHANNEL, defaultSettings, parseStoredSettings, startSettingsSync, useSettingsStore } from "./settingsStore";

let backend: MockBackend;
const store = () => useSettingsStore.getState();
const stored = () => JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "null");
const settle = () => new Promise((r) => setTimeout(r, 0));

// Messages posted on the sync channel by anyone, as another window would hear them.
let heard: unknown[] = [];
let ear: BroadcastChannel;

beforeEach(() => {
  localStorage.clear();
  backend = new MockBackend();
  backend.install("panel");
  backend.reply("save_settings", null).reply("register_app_shortcut", null).reply("cleanup_old_notes", 0);
  useSettingsStore.setState({ ...defaultSettings });
  heard = [];
  ear = new BroadcastChannel(SYNC_CHANNEL);
  ear.onmessage = (e) => heard.push(e.data);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  ear.close();
  cleanup();
  vi.restoreAllMocks();
});

describe("loading", () => {
  it.each([
    ["nothing stored", null, {}],
    ["unreadable JSON", "{nope", {}],
    ["a list instead of an object", "[1,2]", {}],
    ["stored fields over the defaults", JSON.stringify({ appLanguage: "de", autoDeleteDays: 0, unknownField: 1 }), { appLanguage: "de", autoDeleteDays: 0 }],
    ["an old ask model", JSON.stringify({ askModelChoice: "gpt-4", visionModelChoice: "claude-fast" }), { askModelChoice: "gpt", visionModelChoice: "claude-fast" }],
    ["an unknown vision model", JSON.stringify({ visionModelChoice: 3 }), { visionModelChoice: "gpt" }],
    ["the old ask shortcut R", JSON.stringify({ shortcutAnswer: "CommandOrControl+Shift+R" }), { shortcutAnswer: "CommandOrControl+Shift+I" }],
    ["the old ask shortcut A", JSON.stringify({ shortcutAnswer: "CommandOrControl+Shift+A" }), { shortcutAnswer: "CommandOrControl+Shift+I" }],
    ["the old context shortcut", JSON.stringify({ shortcutContext: "CommandOrControl+Shift+C" }), { shortcutContext: "CommandOrControl+Shift+V" }],
    ["a user's own shortcut", JSON.stringify({ shortcutAnswer: "Alt+A" }), { shortcutAnswer: "Alt+A" }],
  ])("%s", (_what, json, changes) => {
    const parsed = parseStoredSettings(json);
    expect(parsed).toEqual({ ...defaultSettings, ...changes });
  });

  it("does not write the brought-up-to-date values back", () => {
    const json = JSON.stringify({ shortcutAnswer: "CommandOrControl+Shift+A" });
    localStorage.setItem(SETTINGS_KEY, json);
    store().loadSettings();
    expect(store().shortcutAnswer).toBe("CommandOrControl+Shift+I");
    expect(localStorage.getItem(SETTINGS_KEY)).toBe(json);
  });
});

describe("the tutorial flag at load", () => {
  it.each([
    ["the back end says seen", false, { reply: true }, true],
    ["the back end says not seen (a reset)", true, { reply: false }, false],
    ["the back end agrees", true, { reply: true }, true],
    ["the back end cannot be read", true, { fail: "no store" }, true],
  ])("%s", async (_what, storedFlag, answer, expected) => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ hasSeenTutorial: storedFlag }));
    if ("fail" in answer) backend.fail("get_settings", answer.fail);
    else backend.reply("get_settings", { ...defaultSettings, hasSeenTutorial: answer.reply });
    await store().loadSettings();
    expect(store().hasSeenTutorial).toBe(expected);
    // stored for the other windows, never sent back by the load itself
    expect(stored().hasSeenTutorial).toBe(expected);
    expect(backend.callsOf("save_settings")).toEqual([]);
    // a later whole-state save keeps the back end's flag
    await store().setAlwaysOnTop(false);
    expect(backend.callsOf("save_settings")).toMatchObject([{ settings: { hasSeenTutorial: expected, alwaysOnTop: false } }]);
  });

  it("a flag changed in this window while the back end answers is kept", async () => {
    let answer!: (v: unknown) => void;
    backend.reply("get_settings", () => new Promise((r) => (answer = r)));
    const loading = store().loadSettings();
    await settle();
    await store().setHasSeenTutorial(true);
    answer({ ...defaultSettings, hasSeenTutorial: false });
    await loading;
    expect(store().hasSeenTutorial).toBe(true);
  });
});

describe("normalizeAccelerator", () => {
  it.each([
    ["cmd + shift + l", "CommandOrControl+Shift+L"],
    ["Option+Ctrl+k", "Alt+Control+K"],
    ["Cmd+Cmd+K", "CommandOrControl+K"],
    ["Meta+Up", "Meta+Up"],
    ["Command+Control+Alt+Shift+Slash", "CommandOrControl+Control+Alt+Shift+Slash"],
    ["super+shift+k", "Super+Shift+K"],
    ["Ctrl++", "Control"],
    ["", ""],
  ])("%j → %j", (input, expected) => expect(normalizeAccelerator(input)).toBe(expected));

  it("returns anything that is not a text unchanged", () => {
    expect(normalizeAccelerator(null)).toBeNull();
    expect(normalizeAccelerator(5)).toBe(5);
  });
});

describe("key caps", () => {
  it.each([
    ["CommandOrControl+Shift+L", false, ["Ctrl", "Shift", "L"]],
    ["CommandOrControl+Shift+L", true, ["Cmd", "Shift", "L"]],
    ["Super+Alt+Up", false, ["Super", "Alt", "Up"]],
    ["Meta+Option+Space", false, ["Super", "Alt", "Space"]],
    ["Meta+Option+Space", true, ["Cmd", "Alt", "Space"]],
    ["Command+Control+F5", false, ["Cmd", "Ctrl", "F5"]],
  ])("%s (mac %s)", (acc, mac, labels) => expect(acceleratorKeyCaps(acc, mac).map((k) => k.label)).toEqual(labels));
});

describe("writing", () => {
  it("keeps what another window stored meanwhile", async () => {
    // This window loaded long ago; another one then changed the language and the retention.
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ ...defaultSettings, appLanguage: "de", autoDeleteDays: 7 }));
    expect(await store().setAlwaysOnTop(false)).toBe(true);
    expect(stored()).toMatchObject({ alwaysOnTop: false, appLanguage: "de", autoDeleteDays: 7 });
    expect(store().appLanguage).toBe("de");
    expect(backend.callsOf("save_settings")).toEqual([{ settings: expect.objectContaining({ alwaysOnTop: false, autoDeleteDays: 7 }) }]);
  });

  it.each(["{broken", "[]", "null"])("writes over its own state when the stored entry is %j", async (damaged) => {
    store().saveSettings({ appLanguage: "ja", autoDeleteDays: 90 });
    localStorage.setItem(SETTINGS_KEY, damaged);
    store().setAutoAnswer(false);
    expect(stored()).toMatchObject({ appLanguage: "ja", autoDeleteDays: 90, autoAnswer: false });
  });

  it.each([
    ["setAudioSource", "audioSource", "system"],
    ["setEnableNotifications", "enableNotifications", false],
    ["setQualityMode", "qualityMode", "precise"],
    ["setAlwaysOnTop", "alwaysOnTop", false],
  ] as const)("%s undoes only its own field when the back end refuses", async (setter, field, value) => {
    backend.fail("save_settings", "disk full");
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ ...defaultSettings, appLanguage: "it" }));
    const ok = await (store()[setter] as (v: unknown) => Promise<boolean>)(value);
    expect(ok).toBe(false);
    expect(store()[field]).toBe(defaultSettings[field]);
    expect(stored()).toMatchObject({ [field]: defaultSettings[field], appLanguage: "it" });
  });

  it("stores fast whatever listen speed is asked, and keeps a refused tutorial flag", async () => {
    await store().setListenSpeedMode("precise");
    expect(store().listenSpeedMode).toBe("fast");
    backend.fail("save_settings", "disk full");
    expect(await store().setHasSeenTutorial(true)).toBe(false);
    expect(store().hasSeenTutorial).toBe(true);
  });

  it("still changes its state when the storage cannot be written", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    store().setAutoAnswer(false);
    expect(store().autoAnswer).toBe(false);
  });

  it("posts the sync messages only for real changes", async () => {
    store().setAppLanguage("en");
    store().setAppLanguage("fa");
    store().saveSettings({ listenSpeedMode: "fast" });
    store().saveSettings({ shortcutHide: defaultSettings.shortcutHide });
    store().saveSettings({ shortcutHide: "Alt+H" });
    await vi.waitFor(() => expect(heard).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 20));
    expect(heard).toEqual([
      { type: "language-change", language: "fa" },
      { type: "shortcuts-change", shortcuts: expect.objectContaining({ shortcutHide: "Alt+H", shortcutListen: "CommandOrControl+Shift+L" }) },
    ]);
    expect(Object.keys((heard[1] as { shortcuts: object }).shortcuts)).toHaveLength(13);
  });

  it("reads the retired model id as its successor", () => {
    store().setSelectedModel("ask", "gpt-5.5");
    store().setSelectedModel("vision", "claude-sonnet-5");
    expect(store().getSelectedModel("ask")).toBe("gpt-5.6");
    expect(store().getSelectedModel("vision")).toBe("claude-sonnet-5");
  });

  it.each([
    [0, []],
    [7, [{ autoDeleteDays: 7 }]],
  ])("retention %s days cleans up with %j", async (days, calls) => {
    await store().setAutoDeleteDays(days);
    expect(store().autoDeleteDays).toBe(days);
    expect(backend.callsOf("cleanup_old_notes")).toEqual(calls);
  });
});

describe("shortcut change", () => {
  it("registers the normalised value and keeps the value as written", async () => {
    expect(await store().setShortcutOpacityUp("cmd+alt+Up")).toBe(true);
    expect(store().shortcutOpacityUp).toBe("cmd+alt+Up");
    expect(backend.callsOf("register_app_shortcut")).toEqual([{ shortcutType: "opacity_up", accelerator: "CommandOrControl+Alt+Up" }]);
  });

  it("puts the old value back when the back end refuses it", async () => {
    backend.fail("register_app_shortcut", "already registered by another program");
    expect(await store().setShortcutListen("Alt+L")).toBe(false);
    expect(store().shortcutListen).toBe(defaultSettings.shortcutListen);
    expect(stored().shortcutListen).toBe(defaultSettings.shortcutListen);
    await settle();
    expect(backend.callsOf("save_settings").map((c) => (c as { settings: { shortcuts: { listen: string } } }).settings.shortcuts.listen)).toEqual([
      "Alt+L",
      defaultSettings.shortcutListen,
    ]);
  });

  it("reset registers all thirteen defaults and answers false when one fails", async () => {
    store().saveSettings({ shortcutNotes: "Alt+N" });
    let n = 0;
    backend.reply("register_app_shortcut", () => (++n === 5 ? Promise.reject("taken") : null));
    expect(await store().resetShortcutSettings()).toBe(false);
    expect(store().shortcutNotes).toBe(defaultSettings.shortcutNotes);
    expect(backend.callsOf("register_app_shortcut")).toHaveLength(13);
  });
});

describe("resets", () => {
  it("restore defaults, then English, leaves a default state stored", async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ ...defaultSettings, appLanguage: "ja", autoDeleteDays: 7, audioSource: "system" }));
    store().loadSettings();
    expect(await store().resetSettings()).toBe(true);
    store().setAppLanguage("en");
    expect(stored()).toEqual(defaultSettings);
    expect(backend.callsOf("register_app_shortcut")).toEqual([]);
  });

  it("audio reset runs its saves in order, so a refused one stays undone in the back end", async () => {
    store().saveSettings({ audioSource: "system" });
    let n = 0;
    backend.reply("save_settings", () => (++n === 1 ? Promise.reject("disk full") : null));
    expect(await store().resetAudioSettings()).toBe(false);
    const sent = backend.callsOf("save_settings") as Array<{ settings: { audioSource: string } }>;
    expect(sent.map((c) => c.settings.audioSource)).toEqual(["mic", "system", "system", "system"]);
    expect(store().audioSource).toBe("system");
  });

  it("audio reset answers whether all four back-end setters worked", async () => {
    let n = 0;
    backend.reply("save_settings", () => (++n === 2 ? Promise.reject("no") : null));
    store().saveSettings({ stopDelay: 10, audioQuality: "high" });
    expect(await store().resetAudioSettings()).toBe(false);
    expect(store().stopDelay).toBe(2000);
    expect(store().audioQuality).toBe("standard");
  });

  it("restarting the tutorial closes the settings and tells every window", async () => {
    const events: string[] = [];
    const main = backend.window("main");
    const id = main.registerHandler((_p, e) => events.push(e));
    await main.invoke("plugin:event|listen", { event: "tutorial:restart", target: null, handler: id });
    backend.fail("close_panel_window", "no such window");
    await store().restartTutorial();
    expect(events).toEqual(["tutorial:restart"]);
    expect(store().hasSeenTutorial).toBe(false);
  });
});

describe("following other windows", () => {
  function Label() {
    const { t, language } = useI18n();
    return <span data-testid="label" data-language={language}>{t("windows", "setting_title")}</span>;
  }

  it("adopts what another window stored, with its language and direction", async () => {
    const stop = startSettingsSync();
    render(<Label />);
    const next = JSON.stringify({ ...defaultSettings, appLanguage: "fa", audioSource: "system" });
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: SETTINGS_KEY, newValue: next }));
    });
    expect(store().audioSource).toBe("system");
    expect(screen.getByTestId("label").dataset.language).toBe("fa");
    expect(document.documentElement.dir).toBe("rtl");
    // Persian is not shipped yet: its texts fall back to French.
    expect(screen.getByTestId("label").textContent).toBe("Paramètres");
    stop();
  });

  // The other window's signal → the language this one shows, and the document's lang and dir.
  it.each([
    ["the sync channel", "fa", "fa", "rtl"],
    ["the storage event", "fa", "fa", "rtl"],
    ["the sync channel", "ja", "ja", "ltr"],
    ["the storage event", "en", "en", "ltr"],
    // a code that is none of the ten shows French, left to right
    ["the sync channel", "xx", "fr", "ltr"],
  ])("a language heard on %s (%s) turns the document to %s, %s", async (signal, code, language, dir) => {
    document.documentElement.dir = dir === "rtl" ? "ltr" : "rtl";
    document.documentElement.lang = "";
    const stop = startSettingsSync();
    render(<Label />);
    if (signal === "the sync channel") {
      const other = new BroadcastChannel(SYNC_CHANNEL);
      other.postMessage({ type: "language-change", language: code });
      other.close();
    } else {
      const next = JSON.stringify({ ...defaultSettings, appLanguage: code });
      act(() => {
        window.dispatchEvent(new StorageEvent("storage", { key: SETTINGS_KEY, newValue: next }));
      });
    }
    await vi.waitFor(() => expect([document.documentElement.lang, document.documentElement.dir]).toEqual([language, dir]));
    expect(screen.getByTestId("label").dataset.language).toBe(language);
    stop();
  });

  // A later message from another window, as a mark: once the store holds it, what was posted before
  // it has been heard.
  async function heardUpTo(mark: string) {
    const other = new BroadcastChannel(SYNC_CHANNEL);
    other.postMessage({ type: "listen-speed-mode-change", listenSpeedMode: mark });
    other.close();
    await vi.waitFor(() => expect(store().listenSpeedMode).toBe(mark));
  }
  const languagesHeard = () => heard.filter((m) => (m as { type?: string }).type === "language-change").map((m) => (m as { language: string }).language);

  it("a burst of choices in this window ends on the last one, with no echo of its own undoing it", async () => {
    const stop = startSettingsSync();
    for (const language of ["hi", "zh", "ja"]) store().setAppLanguage(language);
    await heardUpTo("mark-own");
    expect(store().appLanguage).toBe("ja");
    expect(languagesHeard()).toEqual(["hi", "zh", "ja"]);
    stop();
  });

  it("a burst of choices from another window ends on its last one here, told to nobody again", async () => {
    const stop = startSettingsSync();
    const other = new BroadcastChannel(SYNC_CHANNEL);
    for (const language of ["fa", "hi", "zh"]) other.postMessage({ type: "language-change", language });
    other.close();
    await heardUpTo("mark-other");
    expect(store().appLanguage).toBe("zh");
    expect(languagesHeard()).toEqual(["fa", "hi", "zh"]);
    stop();
  });

  it("a storage event that arrives after a newer write keeps the newer value", () => {
    const stop = startSettingsSync();
    const older = JSON.stringify({ ...defaultSettings, alwaysOnTop: true });
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ ...defaultSettings, alwaysOnTop: false }));
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: SETTINGS_KEY, newValue: older }));
    });
    expect(store().alwaysOnTop).toBe(false);
    stop();
  });

  it.each([
    [{ type: "language-change", language: "de" }, { appLanguage: "de" }],
    [{ type: "listen-speed-mode-change", listenSpeedMode: "precise" }, { listenSpeedMode: "precise" }],
    [{ type: "shortcuts-change", shortcuts: { shortcutHide: "Alt+H", notAField: "x" } }, { shortcutHide: "Alt+H" }],
  ])("takes %j from the sync channel", async (message, changes) => {
    const stop = startSettingsSync();
    const other = new BroadcastChannel(SYNC_CHANNEL);
    other.postMessage(message);
    other.close();
    await vi.waitFor(() => expect(store()).toMatchObject(changes));
    stop();
  });
});
