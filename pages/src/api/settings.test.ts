// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { defaultSettings } from "../stores/settingsStore";
import { toAppSettings, tryRegisterShortcut } from "./settings";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
});

describe("tryRegisterShortcut", () => {
  it("answers success or the back end's text and never rejects", async () => {
    backend.reply("register_app_shortcut", null);
    expect(await tryRegisterShortcut("listen", "CommandOrControl+Shift+L")).toEqual({ success: true });
    backend.fail("register_app_shortcut", "accelerator already taken");
    expect(await tryRegisterShortcut("opacity_up", "Alt+Up")).toEqual({ success: false, error: "accelerator already taken" });
    expect(backend.callsOf("register_app_shortcut")[1]).toEqual({ shortcutType: "opacity_up", accelerator: "Alt+Up" });
  });
});

describe("toAppSettings", () => {
  it("sends the back end's fields and the thirteen shortcuts as stored", () => {
    const s = toAppSettings({ ...defaultSettings, shortcutOpacityUp: "Cmd+Shift+Up", appLanguage: "fa" });
    expect(Object.keys(s).sort()).toEqual(["alwaysOnTop", "audioSource", "autoDeleteDays", "enableNotifications", "hasSeenTutorial", "qualityMode", "shortcuts"]);
    expect(s.shortcuts.opacityUp).toBe("Cmd+Shift+Up");
    expect(Object.keys(s.shortcuts)).toHaveLength(13);
  });
});
