// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { useSettingsStore } from "../../stores/settingsStore";
import { HUB } from "./HUB";

let backend: MockBackend;
const signedOut = { isAuthenticated: false, isLoading: false, user: null, error: null };
const settle = () => act(async () => {});
const pressed = (id: string) => screen.getByTestId(id).getAttribute("aria-pressed") === "true";

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en" });
});

beforeEach(async () => {
  backend = new MockBackend();
  backend.install("main");
  for (const c of ["hud_drag_start", "hud_drag_move", "hud_drag_end", "open_context_window", "close_context_window", "open_help_window", "open_hub_brightness_window", "close_hub_brightness_window"])
    backend.reply(c, null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  render(<HUB auth={signedOut} />);
  await settle();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("main bar", () => {
  it("has every button, with its label", () => {
    for (const [id, label] of [["hub-listen", "Listen"], ["hub-vision", "Vision"], ["hub-ask", "Ask"], ["hub-notes", "Notes"], ["hub-opacity", "Opacity"], ["hub-settings", "Settings"], ["hub-quit", "Close"]])
      expect(screen.getByTestId(id).getAttribute("aria-label")).toBe(label);
  });

  it.each(["hub-listen", "hub-vision", "hub-ask", "hub-notes", "hub-opacity", "hub-settings", "hub-quit"])("pressing %s never moves the bar", (id) => {
    fireEvent.mouseDown(screen.getByTestId(id), { button: 0, screenX: 5, screenY: 5 });
    fireEvent.mouseUp(window, { button: 0 });
    expect(backend.callsOf("hud_drag_start")).toEqual([]);
  });

  it.each(["hub-bar", "hub-handle"])("pressing %s drags the bar", (id) => {
    fireEvent.mouseDown(screen.getByTestId(id), { button: 0, screenX: 10, screenY: 20 });
    fireEvent.mouseUp(window, { button: 0 });
    expect(backend.callsOf("hud_drag_start")).toHaveLength(1);
    expect(backend.callsOf("hud_drag_end")).toHaveLength(1);
  });

  it("a secondary press does not drag", () => {
    fireEvent.mouseDown(screen.getByTestId("hub-bar"), { button: 2 });
    expect(backend.callsOf("hud_drag_start")).toEqual([]);
  });

  it("active states follow the windows and the live session", () => {
    act(() => backend.emit("window-visibility-changed", { window: "context", visible: true }, "main"));
    expect(pressed("hub-vision")).toBe(true);
    act(() => backend.emit("window-visibility-changed", { window: "context", visible: false }, "main"));
    expect(pressed("hub-vision")).toBe(false);

    act(() => backend.emit("window-visibility-changed", { window: "listen", visible: true }, "main"));
    act(() => backend.emit("realtime:connected"));
    expect(screen.queryByTestId("hub-listen-dot")).not.toBeNull();
    // Hiding the window does not hide a running session.
    act(() => backend.emit("window-visibility-changed", { window: "listen", visible: false }, "main"));
    expect(pressed("hub-listen")).toBe(true);
    act(() => backend.emit("realtime:disconnected"));
    expect(pressed("hub-listen")).toBe(false);
    expect(screen.queryByTestId("hub-listen-dot")).toBeNull();
  });

  it("a window opened by its shortcut closes with one click", async () => {
    act(() => backend.emit("window-visibility-changed", { window: "context", visible: true }, "main"));
    fireEvent.click(screen.getByTestId("hub-vision"));
    await settle();
    expect(backend.callsOf("close_context_window")).toHaveLength(1);
    expect(backend.callsOf("open_context_window")).toHaveLength(0);
  });

  it("dragEnded turns every zone off", () => {
    const lit = () => [screen.getByTestId("hub-bar"), screen.getByTestId("hub-right")].map((e) => e.classList.contains("dock-zone-active"));
    act(() => backend.emit("dock-zone-changed", { windowType: "listen", inZone: true, isDocked: false, dragEnded: false }, "main"));
    act(() => backend.emit("dock-zone-changed", { windowType: "other", inZone: true, isDocked: false, dragEnded: false }, "main"));
    expect(lit()).toEqual([true, true]);
    act(() => backend.emit("dock-zone-changed", { windowType: "listen", inZone: true, isDocked: true, dragEnded: true }, "main"));
    expect(lit()).toEqual([false, false]);
  });

  it.each([
    [{ key: "/", ctrlKey: true }, 1],
    [{ key: "?", ctrlKey: true, shiftKey: true }, 1],
    [{ key: "/", metaKey: true }, 1],
    [{ key: "/" }, 0],
    [{ key: "h", ctrlKey: true }, 0],
  ])("keys %j toggle help %i times", (keys, times) => {
    fireEvent.keyDown(window, keys);
    expect(backend.callsOf("open_help_window")).toHaveLength(times);
  });

  it("opacity opens beside the bar's centre and closes on the next click", async () => {
    fireEvent.click(screen.getByTestId("hub-opacity"));
    await settle();
    expect(backend.callsOf("open_hub_brightness_window")).toHaveLength(1);
    expect(typeof (backend.callsOf("open_hub_brightness_window")[0] as { contentCenterY: unknown }).contentCenterY).toBe("number");
    expect(pressed("hub-opacity")).toBe(true);
    fireEvent.click(screen.getByTestId("hub-opacity"));
    await settle();
    expect(backend.callsOf("close_hub_brightness_window")).toHaveLength(1);
    expect(pressed("hub-opacity")).toBe(false);
  });

  it("a failed opacity open puts the button back", async () => {
    backend.fail("open_hub_brightness_window", "main window not found");
    fireEvent.click(screen.getByTestId("hub-opacity"));
    await settle();
    await waitFor(() => expect(pressed("hub-opacity")).toBe(false));
    expect(backend.callsOf("open_hub_brightness_window")).toHaveLength(1);
  });
});

describe("appearance", () => {
  it("stays invisible while the sign-in state loads", async () => {
    cleanup();
    const view = render(<HUB auth={{ ...signedOut, isLoading: true }} />);
    await settle();
    expect(screen.getByTestId("hub").style.visibility).toBe("hidden");
    view.rerender(<HUB auth={signedOut} />);
    await settle();
    expect(screen.getByTestId("hub").style.visibility).toBe("");
  });
});
