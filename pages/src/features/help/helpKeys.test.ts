import { describe, expect, it } from "vitest";
import { displayAccelerator, helpKeys, isMacPlatform } from "./helpKeys";

describe("accelerators in the help", () => {
  it.each([
    ["CommandOrControl+Shift+L", false, "Ctrl+Shift+L"],
    ["CommandOrControl+Shift+L", true, "Cmd+Shift+L"],
    // the back end binds Meta to Super on Linux
    ["Meta+K", false, "Super+K"],
    ["Meta+K", true, "Cmd+K"],
    ["Command+K", false, "Cmd+K"],
    ["Control+Alt+K", true, "Ctrl+Alt+K"],
    ["Option+K", true, "Alt+K"],
    // Super is its own key on Linux, never folded into Ctrl.
    ["Super+Space", false, "Super+Space"],
    // the keys' own names on Linux, the Mac's arrows on a Mac
    ["CommandOrControl+Up", false, "Ctrl+Up"],
    ["CommandOrControl+Down", true, "Cmd+↓"],
    ["Up+K", false, "Up+K"],
    ["", false, null],
  ] as const)("%s (mac %s) reads %s", (acc, mac, expected) => {
    expect(displayAccelerator(acc, mac)).toBe(expected);
  });

  it.each([
    ["help", false, "Ctrl+/"],
    ["help", true, "Cmd+/"],
    ["escape", false, "Esc"],
  ] as const)("fixed keys: %s", (keys, mac, expected) => {
    expect(helpKeys(keys, {}, mac)).toBe(expected);
  });

  it.each([
    ["macos", true],
    ["MacOS", true],
    ["linux", false],
    ["windows", false],
  ])("platform %s is a Mac: %s", (p, mac) => {
    expect(isMacPlatform(p)).toBe(mac);
  });
});
