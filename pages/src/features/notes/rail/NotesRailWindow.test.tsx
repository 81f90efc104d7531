// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../../bridge/mockBridge";
import { loadLanguage } from "../../../i18n/translate";
import { useSettingsStore } from "../../../stores/settingsStore";
import { NotesRailWindow } from "./NotesRailWindow";

let backend: MockBackend;
const active = () => screen.getAllByRole("button").filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.dataset.testid);

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en" });
});
beforeEach(async () => {
  backend = new MockBackend();
  backend.install("notesrail");
  render(<NotesRailWindow />);
  await act(async () => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("notes rail", () => {
  it("has three groups of round buttons and starts on automatic notes", () => {
    expect([...document.querySelectorAll(".notes-rail-group")].map((g) => [...g.querySelectorAll("button")].map((b) => b.dataset.testid))).toEqual([
      ["rail-auto", "rail-manual"],
      ["rail-all", "rail-favorites", "rail-archived"],
      ["rail-calendar"],
    ]);
    expect(active()).toEqual(["rail-auto"]);
  });

  it("a click highlights at once and is sent to every window; the highlight then follows the list", async () => {
    const heard: unknown[] = [];
    backend.window("elsewhere");
    await backend.handle(backend.window("elsewhere"), "plugin:event|listen", { event: "notesrail:select", handler: 1, target: null });
    backend.window("elsewhere").registerHandler((p) => heard.push(p));
    act(() => {
      fireEvent.click(screen.getByTestId("rail-archived"));
    });
    expect(active()).toEqual(["rail-archived"]);
    expect(backend.calls.find((c) => c.command === "plugin:event|emit")?.args).toMatchObject({ event: "notesrail:select", payload: { selection: "archived" } });
    expect(heard).toEqual([{ selection: "archived" }]);
    act(() => backend.emit("notes:selection-state", { selection: "calendar" }, "notesrail"));
    expect(active()).toEqual(["rail-calendar"]);
  });

  it("shows a tooltip on the right after 120 ms", () => {
    vi.useFakeTimers();
    act(() => {
      fireEvent.mouseEnter(screen.getByTestId("rail-favorites"));
    });
    act(() => vi.advanceTimersByTime(119));
    expect(screen.queryByRole("tooltip")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("tooltip").textContent).toBe("Favorites");
    act(() => {
      fireEvent.mouseLeave(screen.getByTestId("rail-favorites"));
    });
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
