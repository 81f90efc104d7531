// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { toAppSettings, tryRegisterShortcut, type BackEndFields } from "./settings";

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
    const stored: BackEndFields & { appLanguage: string } = {
      audioSource: "mic", qualityMode: "balanced", alwaysOnTop: true, autoDeleteDays: 30, enableNotifications: true, hasSeenTutorial: false,
      shortcutListen: "CommandOrControl+Shift+L", shortcutAnswer: "CommandOrControl+Shift+I", shortcutPanel: "CommandOrControl+Shift+P",
      shortcutNotes: "CommandOrControl+Shift+N", shortcutContext: "CommandOrControl+Shift+V", shortcutOpacity: "CommandOrControl+Shift+O",
      shortcutOpacityUp: "Cmd+Shift+Up", shortcutOpacityDown: "CommandOrControl+Shift+Down", shortcutHide: "CommandOrControl+Shift+H",
      shortcutSuggestion1: "CommandOrControl+1", shortcutSuggestion2: "CommandOrControl+2", shortcutSuggestion3: "CommandOrControl+3",
      shortcutSuggestion4: "CommandOrControl+4", appLanguage: "fa",
    };
    const s = toAppSettings(stored);
    expect(Object.keys(s).sort()).toEqual(["alwaysOnTop", "audioSource", "autoDeleteDays", "enableNotifications", "hasSeenTutorial", "qualityMode", "shortcuts"]);
    expect(s.shortcuts.opacityUp).toBe("Cmd+Shift+Up");
    expect(Object.keys(s.shortcuts)).toHaveLength(13);
  });
});
