// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { CLICK_GUARD_MS, HubWindows, type HubFlags } from "./hubWindows";

let backend: MockBackend;
let clock: number;
let hub: HubWindows;

const opens = ["open_listen_window", "open_listen_rail_window", "open_context_window", "close_context_window", "open_input_window", "close_input_window",
  "open_panel_window", "close_panel_window", "open_notes_window", "open_notes_rail_window", "close_notes_window", "quit"];
const sent = () => backend.calls.filter((c) => !c.command.startsWith("plugin:event|listen")).map((c) => (c.command === "plugin:event|emit_to" ? `${(c.args as { event: string }).event}>${(c.args as { target: string }).target}` : c.command));
const on = (flags: Partial<HubFlags>) => expect(hub.flags).toMatchObject(flags);

beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
  for (const c of opens) backend.reply(c, null);
  clock = 10_000;
  hub = new HubWindows(() => clock);
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("main bar toggles", () => {
  it.each([
    ["listen", () => hub.listenClick(), ["open_listen_window", "open_listen_rail_window"], ["listen:close-requested>listen"]],
    ["context", () => hub.visionClick(), ["open_context_window"], ["close_context_window"]],
    ["input", () => hub.askClick(), ["open_input_window"], ["close_input_window"]],
    ["panel", () => hub.settingsClick(), ["open_panel_window"], ["close_panel_window"]],
    ["notes", () => hub.notesClick(), ["open_notes_window", "open_notes_rail_window"], ["close_notes_window"]],
  ] as const)("%s opens, then closes on the next click", async (flag, click, opening, closing) => {
    await click();
    on({ [flag]: true });
    expect(sent()).toEqual(opening);
    backend.calls.length = 0;
    clock += CLICK_GUARD_MS;
    await click();
    on({ [flag]: false });
    expect(sent()).toEqual(closing);
  });

  it.each([
    ["listen", () => hub.listenClick(), "open_listen_window"],
    ["context", () => hub.visionClick(), "open_context_window"],
    ["input", () => hub.askClick(), "open_input_window"],
    ["panel", () => hub.settingsClick(), "open_panel_window"],
    ["notes", () => hub.notesClick(), "open_notes_window"],
  ] as const)("a failed open of %s puts its flag back and keeps the bar usable", async (flag, click, command) => {
    backend.fail(command, "window not found");
    await click();
    on({ [flag]: false });
    backend.reply(command, null);
    clock += CLICK_GUARD_MS;
    await click();
    on({ [flag]: true });
  });

  it("a failed close puts the flag back on", async () => {
    await hub.visionClick();
    backend.fail("close_context_window", "window not found");
    await hub.visionClick();
    on({ context: true });
  });

  it.each([
    ["settings", () => hub.settingsClick(), "open_panel_window"],
    ["notes", () => hub.notesClick(), "open_notes_window"],
  ] as const)("a second %s click within 300 ms does nothing", async (_name, click, command) => {
    await click();
    clock += CLICK_GUARD_MS - 1;
    await click();
    expect(backend.callsOf(command)).toHaveLength(1);
    expect(sent().filter((c) => c.startsWith("close_"))).toEqual([]);
    clock += 1;
    await click();
    expect(sent().filter((c) => c.startsWith("close_"))).toHaveLength(1);
  });

  it.each([
    ["listen", () => hub.listenClick(), { notes: false, panel: false }],
    ["vision", () => hub.visionClick(), { notes: false, panel: false }],
    ["ask", () => hub.askClick(), { notes: false, panel: false }],
  ] as const)("opening %s clears the settings and notes flags", async (_name, click, after) => {
    hub.visibilityChanged("panel", true);
    hub.visibilityChanged("notes", true);
    await click();
    on(after);
  });

  it("opening settings clears notes, opening notes clears settings", async () => {
    hub.visibilityChanged("notes", true);
    await hub.settingsClick();
    on({ panel: true, notes: false });
    await hub.notesClick();
    on({ panel: false, notes: true });
  });
});

describe("toggle direction follows the window's real visibility", () => {
  it.each([
    // A window shown by its shortcut is closed by one click.
    ["context", true, () => hub.visionClick(), "close_context_window"],
    ["input", true, () => hub.askClick(), "close_input_window"],
    ["panel", true, () => hub.settingsClick(), "close_panel_window"],
    // Hidden by an overlay or by sign-out: one click opens it again.
    ["context", false, () => hub.visionClick(), "open_context_window"],
    ["notes", false, () => hub.notesClick(), "open_notes_window"],
  ] as const)("%s reported visible=%s", async (window, visible, click, command) => {
    if (!visible) {
      await click();
      clock += CLICK_GUARD_MS;
    }
    backend.calls.length = 0;
    hub.visibilityChanged(window, visible);
    await click();
    expect(sent()[0]).toBe(command);
  });

  it("listen shown by its shortcut closes with one click", async () => {
    hub.visibilityChanged("listen", true);
    await hub.listenClick();
    expect(sent()).toEqual(["listen:close-requested>listen"]);
  });

  it("ignores windows the bar has no button for", () => {
    hub.visibilityChanged("listenrail", true);
    hub.visibilityChanged("vision", true);
    expect(Object.values(hub.flags).some(Boolean)).toBe(false);
  });
});

describe("view close handlers", () => {
  it.each([
    ["context", () => hub.closeVision(), "close_context_window"],
    ["input", () => hub.closeAsk(), "close_input_window"],
    ["panel", () => hub.closeSettings(), "close_panel_window"],
    ["notes", () => hub.closeNotes(), "close_notes_window"],
    ["listen", () => hub.closeListen(), "listen:close-requested>listen"],
  ] as const)("%s clears its flag and closes", async (flag, close, command) => {
    hub.visibilityChanged(flag, true);
    await close();
    on({ [flag]: false });
    expect(sent()).toEqual([command]);
  });

  it("quit ignores an error", async () => {
    backend.fail("quit", "nope");
    await expect(hub.quit()).resolves.toBeUndefined();
  });
});
