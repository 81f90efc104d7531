import { describe, expect, it } from "vitest";
import { acceleratorKeyCaps } from "../../stores/accelerator";
import { defaultSettings } from "../../stores/settingsStore";
import { boundCombination, HeldModifiers, keyNameOf, otherShortcuts, recordCombination, validateShortcut, type KeyEventLike } from "./shortcutRules";

const key = (code: string, flags: Partial<KeyEventLike> = {}): KeyEventLike => ({ code, key: "", metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...flags });

describe("the recorder", () => {
  it.each([
    ["KeyK", "K"],
    ["Digit7", "7"],
    ["ArrowUp", "Up"],
    ["ArrowLeft", "Left"],
    ["Space", "Space"],
    ["Escape", "Escape"],
    ["Backspace", "Backspace"],
    ["Slash", "Slash"],
    ["Minus", "Minus"],
    ["F5", "F5"],
    ["Numpad1", "Numpad1"],
  ])("names code %s as %s", (code, name) => expect(keyNameOf(code)).toBe(name));

  it.each([
    ["every modifier, in the fixed order (Linux)", ["MetaLeft"], { ctrlKey: true, altKey: true, shiftKey: true }, false, "Super+Ctrl+Alt+Shift+K"],
    ["every modifier, in the fixed order (Mac)", [], { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true }, true, "Cmd+Ctrl+Alt+Shift+K"],
    ["Super from the right key", ["MetaRight"], { shiftKey: true }, false, "Super+Shift+K"],
    ["Super under its older code", ["OSLeft"], {}, false, "Super+K"],
    // X11's Alt key sets the engine's Meta flag: on Linux that flag is never Super.
    ["Alt with the Meta flag it brings on X11", ["AltLeft"], { altKey: true, metaKey: true }, false, "Alt+K"],
    ["Ctrl without any modifier key event", [], { ctrlKey: true }, false, "Ctrl+K"],
    ["no modifier", [], {}, false, "K"],
  ])("%s", (_name, pressed, flags, mac, expected) => {
    const held = new HeldModifiers();
    for (const code of pressed) held.track("keydown", { code, key: "" });
    expect(recordCombination(key("KeyK", flags), held, mac)).toBe(expected);
  });

  it("forgets Super once its key is released", () => {
    const held = new HeldModifiers();
    held.track("keydown", { code: "MetaLeft", key: "Meta" });
    expect(recordCombination(key("KeyK", { shiftKey: true }), held, false)).toBe("Super+Shift+K");
    held.track("keyup", { code: "MetaLeft", key: "Meta" });
    expect(recordCombination(key("KeyK", { shiftKey: true }), held, false)).toBe("Shift+K");
  });

  it.each(["MetaLeft", "ControlRight", "AltLeft", "ShiftRight"])("records nothing for %s pressed alone", (code) => {
    const held = new HeldModifiers();
    expect(held.track("keydown", { code, key: "" })).toBe(true);
    expect(recordCombination(key(code, { altKey: code === "AltLeft" }), held, false)).toBeNull();
  });
});

describe("the validator", () => {
  const others = otherShortcuts(defaultSettings, "shortcutListen");
  it.each([
    ["Super+Shift+K", null],
    ["Alt+K", null],
    ["Ctrl+Shift+Slash", "system_reserved"],
    ["K", "requires_modifier"],
    ["Escape", "requires_modifier"],
    ["Ctrl+Alt", "requires_primary_key"],
    ["Super+Shift", "requires_primary_key"],
    ["Shift+K", "shift_only"],
    ["Shift+Up", "shift_only"],
    ["Shift+F1", null],
    ["Shift+F24", null],
    ["Shift+F25", "shift_only"],
    ["Ctrl+Shift+K", null],
    // The reserved list spells these Esc, Option and Shift before Alt.
    ["Ctrl+Alt+Escape", "system_reserved"],
    ["Ctrl+Alt+Shift+Escape", "system_reserved"],
    ["Alt+Ctrl+Escape", "system_reserved"],
    // Cmd is bound as Control, so Cmd+Option+Space is Ctrl+Alt+Space here.
    ["Ctrl+Alt+Space", "system_reserved"],
    ["Ctrl+Tab", "system_reserved"],
    ["Super+Tab", null],
    // The defaults are stored as CommandOrControl; the recorder writes Ctrl.
    ["Ctrl+Shift+N", "already_used"],
    ["Shift+Ctrl+N", "already_used"],
    ["Ctrl+1", "already_used"],
    ["Ctrl+Shift+L", null],
  ] as const)("%s → %s", (combination, expected) => expect(validateShortcut(combination, others)).toBe(expected));

  it("compares with what another action stores under any spelling", () => {
    expect(validateShortcut("Super+Alt+Up", ["Meta+Option+Up"])).toBe("already_used");
    expect(validateShortcut("Alt+K", ["", "Alt+J"])).toBeNull();
  });

  it.each([
    ["CommandOrControl+Shift+N", "Control+Shift+n"],
    ["Ctrl+Shift+N", "Control+Shift+n"],
    ["Shift+Cmd+N", "Control+Shift+n"],
    ["Meta+Shift+K", "Shift+Super+k"],
    ["Super+Shift+K", "Shift+Super+k"],
    ["Cmd+Option+Esc", "Alt+Control+escape"],
  ])("binds %s as %s", (accelerator, bound) => expect(boundCombination(accelerator)).toBe(bound));
});

describe("key caps", () => {
  // Linux shows names, as its desktops do; the Mac its symbols.
  it.each([
    ["CommandOrControl+Shift+L", false, ["Ctrl", "Shift", "L"], ["Ctrl", "Shift", "L"]],
    ["Super+Shift+K", false, ["Super", "Shift", "K"], ["Super", "Shift", "K"]],
    ["Meta+Up", false, ["Super", "Up"], ["Super", "Up"]],
    ["Alt+K", false, ["Alt", "K"], ["Alt", "K"]],
    ["Shift+Escape", false, ["Shift", "Escape"], ["Shift", "Escape"]],
    ["Ctrl+/", false, ["Ctrl", "/"], ["Ctrl", "/"]],
    ["CommandOrControl+Shift+L", true, ["Cmd", "Shift", "L"], ["⌘", "⇧", "L"]],
    ["Control+Option+Up", true, ["Ctrl", "Alt", "Up"], ["⌃", "⌥", "↑"]],
  ] as const)("%s (mac %s)", (accelerator, mac, labels, symbols) => {
    const caps = acceleratorKeyCaps(accelerator, mac);
    expect(caps.map((c) => c.label)).toEqual(labels);
    expect(caps.map((c) => c.symbol)).toEqual(symbols);
  });
});
