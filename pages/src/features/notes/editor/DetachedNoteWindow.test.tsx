// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Note } from "../../../api/notes";
import { windowApi } from "../../../api/windows";
import { MockBackend } from "../../../bridge/mockBridge";
import { loadLanguage } from "../../../i18n/translate";
import { ToastProvider } from "../../../lib/toast";
import { useSettingsStore } from "../../../stores/settingsStore";
import { DetachedNoteWindow, startsWindowDrag } from "./DetachedNoteWindow";
import { FakeNotes, makeNote } from "../testNotes";
// Loaded ahead: the window loads its chat on first use.
import "./NoteChatPanel";
import { flush, toasts } from "../notes.testkit";

let backend: MockBackend;
let store: FakeNotes;

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en", enableNotifications: true });
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  backend = new MockBackend();
  store = new FakeNotes(backend);
  backend
    .reply("has_notch", false)
    .reply("close_detached_note_window", null)
    .reply("plugin:window|start_dragging", null);
  backend.install("detached-note-m");
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const updates = () => backend.callsOf("update_note") as Array<Partial<Note>>;
const commands = () => backend.calls.map((c) => c.command).filter((c) => c === "update_note" || c === "close_detached_note_window");
const titleField = () => screen.getByLabelText("Note title") as HTMLInputElement;
const typeTitle = (text: string) => fireEvent.input(titleField(), { target: { value: text } });

async function open(id = "m", note: Partial<Note> = {}) {
  store.list = [makeNote({ id: "m", noteType: "manual", title: "Plan", content: "<p>c</p>", tags: "a,b", ...note })];
  render(
    <ToastProvider>
      <DetachedNoteWindow noteId={id} onClose={() => windowApi.closeDetachedNoteWindow(id)} />
    </ToastProvider>,
  );
  await flush();
  await flush();
}

describe("startsWindowDrag", () => {
  const bar = document.createElement("div");
  const close = document.createElement("button");
  close.className = "no-drag";
  const icon = document.createElement("span");
  close.append(icon);
  bar.append(close);
  it.each([
    ["the primary button on the bar", 0, bar, true],
    ["the secondary button", 2, bar, false],
    ["inside a no-drag control", 0, icon, false],
  ])("%s: %s", (_, button, target, drags) => expect(startsWindowDrag({ button, target })).toBe(drags));
});

describe("DetachedNoteWindow", () => {
  it("stays loading for a note that is not stored", async () => {
    await open("gone");
    expect(screen.getByTestId("window-titlebar").textContent).toContain("Loading notes...");
    expect(screen.getByText("Loading note...")).toBeTruthy();
  });

  it("fills the page once, saves the title with the stored tags a second after the last change, and shows it in the bar", async () => {
    await open();
    expect(titleField().value).toBe("Plan");
    expect(screen.getByText("Manual")).toBeTruthy();
    await flush(2000);
    expect(updates()).toEqual([]);
    typeTitle("Plan B");
    expect(screen.getByTestId("window-titlebar").textContent).toContain("Plan B");
    await flush(1000);
    expect(updates()).toEqual([{ id: "m", title: "Plan B", content: "<p>c</p>", tags: "a,b" }]);
    typeTitle("");
    expect(screen.getByTestId("window-titlebar").textContent).toContain("Plan B");
  });

  it("a press on the bar starts the window drag; the close button saves, then closes", async () => {
    await open();
    fireEvent.mouseDown(screen.getByTestId("window-titlebar"), { button: 0 });
    expect(backend.callsOf("plugin:window|start_dragging")).toHaveLength(1);
    typeTitle("Last words");
    fireEvent.click(within(screen.getByTestId("window-titlebar")).getByTitle("Close"));
    await flush();
    expect(commands()).toEqual(["update_note", "close_detached_note_window"]);
    expect(backend.callsOf("plugin:window|start_dragging")).toHaveLength(1);
  });

  it("takes a second version from elsewhere that comes within a second of the first", async () => {
    await open();
    for (const content of ["<p>first</p>", "<p>second</p>"]) {
      store.list = store.list.map((n) => ({ ...n, content, updatedAt: n.updatedAt + 10 }));
      act(() => backend.emit("notes:updated", store.list[0]));
      await flush(100);
    }
    await flush(1000);
    expect(screen.getByTestId("note-editor").querySelector(".ProseMirror")?.textContent).toBe("second");
    expect(updates()).toEqual([]);
  });

  it("loads its one note, not every note", async () => {
    await open();
    expect(backend.callsOf("get_note")).toEqual([{ id: "m" }]);
    expect(backend.callsOf("get_notes")).toEqual([]);
  });

  it("a failed save says so, and the window closes all the same", async () => {
    await open();
    backend.fail("update_note", "disk full");
    typeTitle("X");
    fireEvent.click(within(screen.getByTestId("window-titlebar")).getByTitle("Close"));
    await flush();
    expect(commands()).toEqual(["update_note", "close_detached_note_window"]);
    expect(toasts()).toContain("Save failed");
  });

  const goneText = "This note was deleted elsewhere: your last edit could not be saved";
  it.each([
    ["its deletion is announced", () => act(() => backend.emit("notes:deleted", { id: "m" })), []],
    ["the store no longer has it", () => backend.fail("update_note", "Query returned no rows"), ["update_note"]],
  ])("an edit whose note is gone (%s) is said once, and the window closes", async (_, remove, tried) => {
    await open();
    typeTitle("Lost");
    remove();
    await flush(1000);
    typeTitle("Lost again");
    await flush(1000);
    fireEvent.click(within(screen.getByTestId("window-titlebar")).getByTitle("Close"));
    await flush();
    expect(commands()).toEqual([...tried, "close_detached_note_window"]);
    expect(toasts().filter((t) => t === goneText)).toHaveLength(1);
  });

  it.each([
    ["with no edit waiting it takes the other window's fields without saving", false, []],
    ["with an edit waiting it sends only the changed field and says so", true, [{ id: "m", title: "Mine" }]],
  ])("two editors of one note: %s", async (_, editFirst, sent) => {
    await open();
    if (editFirst) typeTitle("Mine");
    store.list = store.list.map((n) => ({ ...n, content: "<p>elsewhere</p>", updatedAt: n.updatedAt + 10 }));
    act(() => backend.emit("notes:updated", store.list[0]));
    await flush(1000);
    expect(updates()).toEqual(sent);
    expect(screen.getByTestId("note-editor").textContent).toContain("elsewhere");
    expect(titleField().value).toBe(editFirst ? "Mine" : "Plan");
    expect(toasts().some((t) => t?.includes("changed in another window"))).toBe(editFirst);
  });
});
