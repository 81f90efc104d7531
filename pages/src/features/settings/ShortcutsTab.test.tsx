// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadLanguage } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import { useSettingsStore } from "../../stores/settingsStore";
import { INVALID_SHOWN_MS, ShortcutsTab } from "./ShortcutsTab";
import { MockBackend } from "../../bridge/mockBridge";
import { ShortcutPause, recordingPause } from "./shortcutPause";
import { renderWithToasts, setUp, type Harness as Scripted } from "./testSupport";

type Harness = Scripted<MockBackend>;

let h: Harness;
// The rows' own bindings, without the letting go of every grab while recording (tested on its own below).
const noPause = new ShortcutPause(async () => ({ success: true }), () => []);
const show = (mac = false, pause = noPause) => renderWithToasts(<ShortcutsTab mac={mac} pause={pause} />);
const caps = (field: string) => [...screen.getByTestId(`shortcut-${field}`).querySelectorAll("kbd")].map((k) => k.dataset.label);

// Presses the keys as the engine reports them: each modifier's own keydown first, then the key
// with the flags of the modifiers held (never the Meta flag, which X11 gives the Alt key).
function press(field: string, combination: string) {
  const target = screen.getByTestId(`capture-${field}`);
  const parts = combination.split("+");
  const flags = { ctrlKey: parts.includes("Ctrl"), altKey: parts.includes("Alt"), shiftKey: parts.includes("Shift") };
  const codes: Record<string, string> = { Super: "MetaLeft", Ctrl: "ControlLeft", Alt: "AltLeft", Shift: "ShiftLeft" };
  const last = parts[parts.length - 1];
  const mods = codes[last] ? parts : parts.slice(0, -1);
  for (const m of mods) fireEvent.keyDown(target, { code: codes[m], key: m === "Super" ? "Meta" : m, ...flags });
  const code = /^[A-Z]$/.test(last) ? `Key${last}` : ["Up", "Down", "Left", "Right"].includes(last) ? `Arrow${last}` : last;
  if (!codes[last]) fireEvent.keyDown(target, { code, key: last, ...flags });
  for (const m of mods) fireEvent.keyUp(target, { code: codes[m], key: m === "Super" ? "Meta" : m });
}
const record = (field: string, combination: string) => {
  fireEvent.click(screen.getByTestId(`record-${field}`));
  press(field, combination);
};
const registered = () => h.backend.callsOf("register_app_shortcut");

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  h = setUp(new MockBackend());
});
afterEach(() => {
  cleanup();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a shortcut row", () => {
  it("shows the stored accelerator as key caps, Ctrl off a Mac and Cmd on one", () => {
    show();
    expect(caps("shortcutListen")).toEqual(["Ctrl", "Shift", "L"]);
    cleanup();
    show(true);
    expect(caps("shortcutListen")).toEqual(["Cmd", "Shift", "L"]);
  });

  it.each([
    ["Super+Shift+K", "shortcutNotes", "notes", "Toggle Notes", ["Super", "Shift", "K"], "Super+Shift+K"],
    ["Alt+K", "shortcutListen", "listen", "Toggle Listen", ["Alt", "K"], "Alt+K"],
    ["Ctrl+Alt+Up", "shortcutOpacityUp", "opacity_up", "Increase interface opacity", ["Ctrl", "Alt", "Up"], "Control+Alt+Up"],
    ["Shift+F5", "shortcutHide", "hide", "Hide/Show windows", ["Shift", "F5"], "Shift+F5"],
  ])("records %s and binds it", async (combination, field, type, label, shown, bound) => {
    show();
    record(field, combination);
    await waitFor(() => expect(caps(field)).toEqual(shown));
    expect(useSettingsStore.getState()[field as "shortcutNotes"]).toBe(combination);
    expect(registered()).toEqual([{ shortcutType: type, accelerator: bound }]);
    expect(screen.queryByTestId(`capture-${field}`)).toBeNull();
    await waitFor(() => expect(h.events).toContainEqual(["settings.shortcut_changed", { shortcutName: label }]));
  });

  it("records nothing while only a modifier is down", () => {
    show();
    record("shortcutNotes", "Alt");
    expect(screen.getByTestId("capture-shortcutNotes")).toBeTruthy();
    expect(screen.queryByTestId("error-shortcutNotes")).toBeNull();
    expect(registered()).toEqual([]);
  });

  it.each([
    ["K", "shortcutNotes", "⚠️ Must start with a modifier (Cmd, Ctrl, Alt, Shift)", "Ctrl+Shift+N", "notes", "Control+Shift+N"],
    ["Shift+K", "shortcutNotes", "⚠️ Shift alone is not enough: add Ctrl, Alt or Super (F1 to F24 excepted)", "Ctrl+Shift+N", "notes", "Control+Shift+N"],
    ["Ctrl+Shift+Slash", "shortcutContext", "🚫 Reserved system shortcut", "Ctrl+Shift+V", "context", "Control+Shift+V"],
    ["Ctrl+Alt+Escape", "shortcutContext", "🚫 Reserved system shortcut", "Ctrl+Shift+V", "context", "Control+Shift+V"],
    ["Ctrl+Shift+N", "shortcutListen", "⚠️ Shortcut already in use", "Ctrl+Shift+L", "listen", "Control+Shift+L"],
  ])("refuses %s on %s for 1.5 s, then takes the row's default", async (combination, field, text, fallback, type, bound) => {
    vi.useFakeTimers();
    useSettingsStore.setState({ [field]: "Alt+J" });
    show();
    record(field, combination);
    expect(screen.getByTestId(`error-${field}`).textContent).toBe(text);
    expect(screen.getByTestId(`capture-${field}`).className).toContain("shake");
    // Keys pressed while the error shows change nothing.
    press(field, "Alt+M");
    await act(async () => vi.advanceTimersByTime(INVALID_SHOWN_MS - 1));
    expect(screen.getByTestId(`error-${field}`)).toBeTruthy();
    expect(useSettingsStore.getState()[field as "shortcutNotes"]).toBe("Alt+J");
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.queryByTestId(`error-${field}`)).toBeNull();
    expect(screen.queryByTestId(`capture-${field}`)).toBeNull();
    expect(useSettingsStore.getState()[field as "shortcutNotes"]).toBe(fallback);
    expect(registered()).toEqual([{ shortcutType: type, accelerator: bound }]);
  });

  it("shows the old combination again when the back end refuses the new one", async () => {
    h.backend.fail("register_app_shortcut", "Shortcut already registered by another program");
    show();
    record("shortcutNotes", "Alt+K");
    await waitFor(() => expect(registered()).toHaveLength(1));
    await waitFor(() => expect(caps("shortcutNotes")).toEqual(["Ctrl", "Shift", "N"]));
    expect(useSettingsStore.getState().shortcutNotes).toBe("CommandOrControl+Shift+N");
  });

  it("cancels on leaving the field or on its cancel button", () => {
    show();
    fireEvent.click(screen.getByTestId("record-shortcutNotes"));
    fireEvent.blur(screen.getByTestId("capture-shortcutNotes"));
    expect(screen.queryByTestId("capture-shortcutNotes")).toBeNull();
    fireEvent.click(screen.getByTestId("record-shortcutNotes"));
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByTestId("capture-shortcutNotes")).toBeNull();
    expect(registered()).toEqual([]);
  });

  it("restores the row's default and clears it", async () => {
    useSettingsStore.setState({ shortcutHide: "Alt+H" });
    show();
    expect(screen.queryByTestId("restore-shortcutListen")).toBeNull();
    fireEvent.click(screen.getByTestId("restore-shortcutHide"));
    await waitFor(() => expect(useSettingsStore.getState().shortcutHide).toBe("Ctrl+Shift+H"));
    expect(screen.queryByTestId("restore-shortcutHide")).toBeNull();
    fireEvent.click(screen.getByTestId("clear-shortcutHide"));
    await waitFor(() => expect(screen.getByTestId("shortcut-shortcutHide").textContent).toContain("Click to change"));
    expect(registered()).toEqual([
      { shortcutType: "hide", accelerator: "Control+Shift+H" },
      { shortcutType: "hide", accelerator: "" },
    ]);
  });
});

describe("the Shortcuts tab", () => {
  it("lists the three groups and the help window's fixed line", () => {
    show();
    const titles = [...document.querySelectorAll(".shortcut-group h4")].map((e) => e.textContent);
    expect(titles).toEqual(["Open / Close Windows", "Suggestions Selection", "Interface & Controls"]);
    const rows = [...document.querySelectorAll(".shortcut-group")].map((g) => g.querySelectorAll("li").length);
    expect(rows).toEqual([5, 4, 5]);
    const help = screen.getByTestId("shortcut-help-window");
    expect([...help.querySelectorAll("kbd")].map((k) => k.dataset.label)).toEqual(["Ctrl", "/"]);
    expect(help.querySelector("button")).toBeNull();
  });

  it.each([
    [null, ["Shortcuts restored."], false],
    ["taken", ["Some shortcuts could not be registered."], true],
  ])("resets every row (refusal %s)", async (refusal, shown, stillOpen) => {
    if (refusal) h.backend.reply("register_app_shortcut", (a: { shortcutType: string }) => (a.shortcutType === "panel" ? Promise.reject(refusal) : null));
    useSettingsStore.setState({ shortcutNotes: "Alt+K" });
    show();
    fireEvent.click(screen.getByTestId("reset-shortcuts"));
    fireEvent.click(screen.getByTestId("confirm-shortcuts-reset-confirm"));
    await waitFor(() => expect(screen.queryAllByTestId("toast").map((t) => t.querySelector("span:not([aria-hidden])")?.textContent)).toEqual(shown));
    expect(useSettingsStore.getState().shortcutNotes).toBe("CommandOrControl+Shift+N");
    expect(registered()).toHaveLength(13);
    expect(screen.queryByTestId("confirm-shortcuts-reset") !== null).toBe(stillOpen);
  });
});

describe("recording a shortcut", () => {
  const unbindAll = ["listen", "answer", "panel", "notes", "context", "opacity", "opacity_up", "opacity_down", "hide", "suggestion1", "suggestion2", "suggestion3", "suggestion4"].map((shortcutType) => ({ shortcutType, accelerator: "" }));
  const bound = (calls: unknown[]) => Object.fromEntries((calls as Array<{ shortcutType: string; accelerator: string }>).map((c) => [c.shortcutType, c.accelerator]));

  it("lets go of every grab while the field records, then binds the stored ones again after the change", async () => {
    useSettingsStore.setState({ shortcutHide: "" });
    show(false, recordingPause);
    fireEvent.click(screen.getByTestId("record-shortcutNotes"));
    await waitFor(() => expect(registered()).toEqual(unbindAll));
    // the panel's own combination reaches the field, which refuses it as taken, not the panel's action
    press("shortcutNotes", "Ctrl+Shift+P");
    expect(screen.getByTestId("error-shortcutNotes").textContent).toBe("⚠️ Shortcut already in use");
    cleanup();
    await waitFor(() => expect(registered()).toHaveLength(26));
    h.backend.calls.length = 0;
    show(false, recordingPause);
    fireEvent.click(screen.getByTestId("record-shortcutNotes"));
    await waitFor(() => expect(registered()).toHaveLength(13));
    press("shortcutNotes", "Alt+K");
    await waitFor(() => expect(registered()).toHaveLength(27));
    const calls = registered();
    expect(calls.slice(13, 14)).toEqual([{ shortcutType: "notes", accelerator: "Alt+K" }]);
    expect(bound(calls.slice(14))).toEqual({
      ...bound(unbindAll),
      listen: "CommandOrControl+Shift+L",
      answer: "CommandOrControl+Shift+I",
      panel: "CommandOrControl+Shift+P",
      notes: "Alt+K",
      context: "CommandOrControl+Shift+V",
      opacity: "CommandOrControl+Shift+O",
      opacity_up: "CommandOrControl+Shift+Up",
      opacity_down: "CommandOrControl+Shift+Down",
      suggestion1: "CommandOrControl+1",
      suggestion2: "CommandOrControl+2",
      suggestion3: "CommandOrControl+3",
      suggestion4: "CommandOrControl+4",
    });
  });

  it.each([
    ["the field loses the focus", () => fireEvent.blur(screen.getByTestId("capture-shortcutNotes"))],
    ["the tab goes away", () => cleanup()],
  ])("binds them again when %s", async (_what, end) => {
    show(false, recordingPause);
    fireEvent.click(screen.getByTestId("record-shortcutNotes"));
    end();
    await waitFor(() => expect(registered()).toHaveLength(26));
    expect(bound(registered().slice(13))).toMatchObject({ notes: "CommandOrControl+Shift+N", panel: "CommandOrControl+Shift+P" });
  });

  it("gives a refused change its old binding back", async () => {
    h.backend.reply("register_app_shortcut", (a: { accelerator: string }) => (a.accelerator === "Alt+K" ? Promise.reject("taken by another program") : null));
    show(false, recordingPause);
    record("shortcutNotes", "Alt+K");
    await waitFor(() => expect(registered()).toHaveLength(27));
    expect(bound(registered().slice(14)).notes).toBe("CommandOrControl+Shift+N");
  });
});
