// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Note } from "../../../api/notes";
import { MockBackend } from "../../../bridge/mockBridge";
import { loadLanguage } from "../../../i18n/translate";
import { ToastProvider } from "../../../lib/toast";
import { useSettingsStore } from "../../../stores/settingsStore";
import { commitTypeLabel, minutesToSeconds, withDate, withStartTime } from "./detailRules";
import { addTag, NoteCreateView } from "./NoteCreateView";
// Loaded ahead, so that the view's lazy chat comes within a flush.
import "./NoteChatPanel";
import { NoteDetailView } from "./NoteDetailView";
import { tagStore } from "../tagStore";
import { FakeNotes, makeNote } from "../testNotes";
import { useNotesData } from "../useNotesData";
import { flush, toasts } from "../notes.testkit";

describe("detail rules", () => {
  it.each([
    ["a new label joins the tags", "", " Client ", ["x"], "Client", ["x", "Client"]],
    ["a label already tagged in another case stays one tag", "", "Client", ["client"], "Client", ["client"]],
    ["the reset removes the label from the tags", "Client", "", ["client"], "", []],
    ["a new label replaces the old one", "Old", "New", ["old", "y"], "New", ["y", "New"]],
  ])("%s", (_, old, typed, tags, label, after) => {
    expect(commitTypeLabel(old, typed, tags)).toEqual({ label, tags: after, changed: true });
  });
  it("an unchanged label changes nothing", () => expect(commitTypeLabel("A", " A ", ["A"]).changed).toBe(false));

  it("a new start time keeps the day and zeroes the seconds; a new day keeps the time", () => {
    const at = new Date(2026, 2, 4, 14, 30, 45, 123).getTime();
    expect(new Date(withStartTime(at, "09:15"))).toEqual(new Date(2026, 2, 4, 9, 15, 0, 0));
    expect(new Date(withDate(at, "2025-12-31"))).toEqual(new Date(2025, 11, 31, 14, 30, 45, 123));
  });
  it.each([
    ["12", 720],
    ["0", 0],
    ["", 0],
    ["abc", 0],
    ["-3", 0],
  ])("%j minutes store %i seconds", (text, seconds) => expect(minutesToSeconds(text)).toBe(seconds));

  it.each([
    ["a known tag takes its store.list spelling", ["a"], " WORK ", ["a", "Work"], null],
    ["a chosen tag is not added twice", ["Work"], "work", ["Work"], null],
    ["an unknown tag is created", [], "new", ["new"], "new"],
  ])("%s", (_, chosen, typed, after, create) => expect(addTag(chosen, typed, [{ name: "Work" }])).toEqual({ chosen: after, create }));
});

let backend: MockBackend;
let store: FakeNotes;

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en", enableNotifications: true });
});
beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  backend = new MockBackend();
  store = new FakeNotes(backend);
  backend.reply("has_notch", false);
  backend.install("notes");
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const updates = () => backend.callsOf("update_note") as Array<Partial<Note>>;

function Detail({ id }: { id: string }) {
  const data = useNotesData();
  const [open, setOpen] = useState(true);
  const note = data.notes.find((n) => n.id === id);
  if (!open) return <p>list</p>;
  return note ? <NoteDetailView note={note} data={data} onBack={() => setOpen(false)} onDelete={() => {}} /> : <p>loading</p>;
}

async function openDetail(note: Note) {
  store.list = [note];
  render(
    <ToastProvider>
      <Detail id={note.id} />
    </ToastProvider>,
  );
  await flush();
  await flush();
}

const typeTitle = (text: string) => fireEvent.input(screen.getByLabelText("Note title"), { target: { value: text } });

describe("NoteDetailView", () => {
  it("saves nothing on opening, then the title one second after the last change", async () => {
    await openDetail(makeNote({ id: "m", noteType: "manual", title: "Old", tags: "a" }));
    await flush(3000);
    expect(updates()).toEqual([]);
    typeTitle("New");
    await flush(500);
    expect(screen.getByTestId("save-status").dataset.status).toBe("saving");
    await flush(500);
    expect(updates()).toEqual([{ id: "m", title: "New", content: "", tags: "a", typeLabel: "", createdAt: 1_700_000_000_000 }]);
    expect(screen.getByTestId("save-status").dataset.status).toBe("saved");
  });

  it.each([
    ["generating", "note-generating", ["Generating", "Generation in progress..."], true],
    ["error", "note-generation-failed", ["Error", "Generation error"], false],
  ])("an automatic note %s shows its state in place of the editor", async (status, testId, texts, logo) => {
    await openDetail(makeNote({ id: "g", status }));
    const body = screen.getByTestId(testId);
    for (const text of texts) expect(body.textContent).toContain(text);
    expect(!!body.querySelector("[data-testid=dorv-logo]")).toBe(logo);
    expect(screen.queryByTestId("note-editor")).toBeNull();
    expect((screen.getByLabelText("Note title") as HTMLInputElement).disabled).toBe(true);
  });

  it("takes a second version from elsewhere that comes within a second of the first", async () => {
    await openDetail(makeNote({ id: "m", noteType: "manual", title: "T" }));
    for (const title of ["First", "Second"]) {
      store.list = store.list.map((n) => ({ ...n, title, updatedAt: n.updatedAt + 10 }));
      act(() => backend.emit("notes:updated", store.list[0]));
      await flush(100);
    }
    await flush(1000);
    expect((screen.getByLabelText("Note title") as HTMLInputElement).value).toBe("Second");
    expect(updates()).toEqual([]);
  });

  it.each([
    ["colour pick", () => {
      fireEvent.click(screen.getByTestId("color-chip"));
      fireEvent.click(screen.getByLabelText("sky"));
    }],
    ["duration", () => {
      fireEvent.click(screen.getByTestId("time-chip"));
      fireEvent.input(screen.getByLabelText("Duration (min)"), { target: { value: "5" } });
    }],
  ])("the view's own %s, saved while a title edit waits, is not taken for another window's", async (_, change) => {
    // As the store does: the event goes out before the answer.
    backend.reply("update_note", (a: Partial<Note> & { id: string }) => {
      store.list = store.list.map((n) => (n.id === a.id ? { ...n, ...a, updatedAt: n.updatedAt + 1 } : n));
      backend.emit("notes:updated", { ...store.list[0] });
      return { ...store.list[0] };
    });
    await openDetail(makeNote({ id: "m", noteType: "manual", title: "Old" }));
    typeTitle("Mine");
    change();
    await flush(2000);
    expect(toasts().filter((t) => t?.includes("another window"))).toEqual([]);
    expect(updates().find((u) => "title" in u)).toMatchObject({ title: "Mine", content: "", tags: "" });
  });

  it("going back within a second saves the title at once", async () => {
    await openDetail(makeNote({ id: "m", noteType: "manual", title: "Old" }));
    typeTitle("Quick");
    fireEvent.click(screen.getByText("Back to list"));
    await flush();
    expect(updates().map((u) => u.title)).toEqual(["Quick"]);
  });

  it("a failed save shows its error and the error status, even when the view is gone", async () => {
    backend.fail("update_note", "disk full");
    await openDetail(makeNote({ id: "m", noteType: "manual" }));
    typeTitle("A");
    await flush(1000);
    expect(screen.getByTestId("save-status").dataset.status).toBe("error");
    typeTitle("B");
    fireEvent.click(screen.getByText("Back to list"));
    await flush();
    expect(toasts().filter((t) => t === "disk full")).toHaveLength(2);
  });

  it("resetting a label that is the only tag stores the note with no tags", async () => {
    tagStore.createTag("Client");
    await openDetail(makeNote({ id: "m", noteType: "manual", tags: "client", typeLabel: "Client" }));
    fireEvent.click(screen.getByTestId("type-chip"));
    fireEvent.click(screen.getByText("Reset to default"));
    await flush(1000);
    expect(updates().at(-1)).toMatchObject({ tags: "", typeLabel: "" });
    expect(store.list[0]).toMatchObject({ tags: "", typeLabel: "" });
  });

  it("a start time of 09:15 keeps the date, and minutes are stored as seconds", async () => {
    const at = new Date(2026, 2, 4, 14, 30, 45).getTime();
    await openDetail(makeNote({ id: "a", createdAt: at }));
    fireEvent.click(screen.getByTestId("time-chip"));
    fireEvent.input(screen.getByLabelText("Start time"), { target: { value: "09:15" } });
    fireEvent.input(screen.getByLabelText("Duration (min)"), { target: { value: "2" } });
    await flush(1000);
    expect(updates()).toContainEqual(expect.objectContaining({ createdAt: new Date(2026, 2, 4, 9, 15, 0, 0).getTime() }));
    expect(updates()).toContainEqual({ id: "a", duration: 120 });
  });

  it("copy text with the transcript shown copies the content as plain lines, not the transcript", async () => {
    const copied: string[] = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (t: string) => void copied.push(t) } });
    await openDetail(makeNote({ id: "a", content: "<p>One</p><ul><li><p>two</p></li></ul>", transcript: "raw words" }));
    fireEvent.click(screen.getByText("Show"));
    expect(screen.getByText("raw words")).toBeTruthy();
    fireEvent.click(screen.getByText("Export"));
    fireEvent.click(screen.getByText("Copy text"));
    await flush();
    expect(copied).toEqual(["One\ntwo"]);
    expect(toasts()).toContain("Content copied to clipboard");
  });

  it.each([
    ["saves the applied answer once, as this view's own version", null, 1, "Note improved by AI"],
    ["a failed save says so, and the autosave tries again", "disk full", 2, "AI improvement failed"],
  ])("improve with AI: %s", async (_, failure, saves, said) => {
    backend.reply("get_auth_state", { isAuthenticated: true, token: "tok" }).reply("stream_chat", null);
    await openDetail(makeNote({ id: "m", noteType: "manual", content: "<p>c</p>" }));
    fireEvent.click(screen.getByLabelText("Improve with AI"));
    await flush();
    const input = screen.getByTestId("chat-input");
    fireEvent.input(input, { target: { value: "better" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await flush();
    act(() => {
      backend.emit("text-chat-chunk", "<p>better</p>", "notes");
      backend.emit("text-chat-end", { success: true }, "notes");
    });
    if (failure) backend.fail("update_note", failure);
    fireEvent.click(screen.getByText("Apply suggestion"));
    await flush();
    await flush(2000);
    expect(updates()[0]).toEqual({ id: "m", content: "<p>better</p>" });
    expect(updates()).toHaveLength(saves);
    expect(toasts()).toContain(said);
    expect(toasts().some((t) => t?.includes("changed in another window"))).toBe(false);
    expect(screen.getByTestId("note-editor").textContent).toContain("better");
  });

  it.each([
    ["with no edit waiting it takes the other window's fields without saving", false, [], "Elsewhere"],
    ["with an edit waiting it sends only the changed field and says so", true, [{ id: "m", content: "<p>mine</p>" }], "Elsewhere"],
  ])("two editors of one note: %s", async (_, editFirst, sent, title) => {
    await openDetail(makeNote({ id: "m", noteType: "manual", title: "T", content: "<p>c</p>" }));
    const editor = screen.getByTestId("note-editor").querySelector(".ProseMirror") as HTMLElement & { editor: { commands: { setContent: (h: string, o: object) => void } } };
    if (editFirst) act(() => editor.editor.commands.setContent("<p>mine</p>", { emitUpdate: true }));
    store.list = store.list.map((n) => ({ ...n, title: "Elsewhere", updatedAt: n.updatedAt + 10 }));
    act(() => backend.emit("notes:updated", store.list[0]));
    await flush(1000);
    expect(updates()).toEqual(sent);
    expect((screen.getByLabelText("Note title") as HTMLInputElement).value).toBe(title);
    expect(toasts().some((t) => t?.includes("changed in another window"))).toBe(editFirst);
  });
});

describe("NoteCreateView", () => {
  function Create() {
    const data = useNotesData();
    const [done, setDone] = useState(false);
    return done ? <p>list</p> : <NoteCreateView data={data} onDone={() => setDone(true)} />;
  }

  it("refuses a blank title, then creates the note with its tags and goes back", async () => {
    tagStore.createTag("Work");
    render(
      <ToastProvider>
        <Create />
      </ToastProvider>,
    );
    await flush();
    expect((screen.getByText("Create note") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.input(screen.getByPlaceholderText("Note title"), { target: { value: "  Plan " } });
    const tagField = screen.getByPlaceholderText("Add tags...");
    for (const name of ["work", "fresh", "WORK"]) {
      fireEvent.input(tagField, { target: { value: name } });
      fireEvent.keyDown(tagField, { key: "Enter" });
    }
    expect(screen.getAllByTestId("chosen-tag").map((e) => e.textContent)).toEqual(["Work", "fresh"]);
    fireEvent.click(screen.getByText("Create note"));
    await flush();
    await flush();
    expect(backend.callsOf("create_note")).toEqual([{ title: "Plan", content: "", tags: "Work,fresh", noteType: "manual", status: "ready" }]);
    expect(toasts()).toContain("Note created successfully");
    expect(screen.getByText("list")).toBeTruthy();
    expect(tagStore.getAllTags().map((t) => t.name).sort()).toEqual(["Work", "fresh"]);
  });
});
