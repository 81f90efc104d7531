// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../../bridge/mockBridge";
import { loadLanguage } from "../../../i18n/translate";
import { useSettingsStore } from "../../../stores/settingsStore";
import { FakeNotes, makeNote } from "../testNotes";
import { useAutosave, type AutosaveStatus } from "./useAutosave";
import { useLoadNote } from "./useLoadNote";
import { useNotesData } from "../useNotesData";

const events = vi.hoisted(() => [] as Array<[string, Record<string, unknown>]>);
vi.mock("../../../lib/analytics", async (load) => ({
  ...(await load<typeof import("../../../lib/analytics")>()),
  trackEvent: (event: string, properties: Record<string, unknown> = {}) => void events.push([event, properties]),
}));

let backend: MockBackend;
let store: FakeNotes;

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en" });
});

beforeEach(() => {
  localStorage.clear();
  events.length = 0;
  backend = new MockBackend();
  store = new FakeNotes(backend);
  backend.install("notes");
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function notesHook() {
  const hook = renderHook(() => useNotesData());
  await waitFor(() => expect(hook.result.current.isLoading).toBe(false));
  return hook;
}

describe("note writes", () => {
  it.each([
    ["a trimmed title and joined tags", "  Plan  ", ["a", "b"], { title: "Plan", tags: "a,b" }, true],
    ["a blank title as the untitled title, no tags left out", "   ", [], { title: "Untitled note" }, false],
  ])("createManualNote sends %s", async (_, title, tags, sent, hasTags) => {
    const hook = await notesHook();
    await act(() => hook.result.current.createManualNote(title, "<p>hi</p>", tags));
    expect(backend.callsOf("create_note")).toEqual([{ content: "<p>hi</p>", noteType: "manual", status: "ready", ...sent }]);
    expect(events).toContainEqual(["notes.created_manual", { hasTags, contentLength: 9 }]);
    expect(hook.result.current.notes.map((n) => n.title)).toEqual([sent.title]);
  });

  it.each([
    ["no type label or time given", undefined, undefined, { title: "T", content: "c", tags: "" }],
    ["a null type label sent empty", null, undefined, { title: "T", content: "c", tags: "", typeLabel: "" }],
    ["a type label and a time", "Client", 5, { title: "T", content: "c", tags: "", typeLabel: "Client", createdAt: 5 }],
  ])("updateManualNote with %s", async (_, typeLabel, createdAt, sent) => {
    store.list = [makeNote({ id: "m", noteType: "manual", tags: "x", typeLabel: "Old" })];
    const hook = await notesHook();
    const gets = backend.callsOf("get_notes").length;
    await act(() => hook.result.current.updateManualNote("m", " T ", "c", [], typeLabel, createdAt));
    expect(backend.callsOf("update_note")).toEqual([{ id: "m", ...sent }]);
    // The answer replaces the loaded note; nothing is fetched again.
    expect(backend.callsOf("get_notes")).toHaveLength(gets);
    expect(hook.result.current.notes[0]).toMatchObject({ title: "T", tags: "" });
  });

  it("updateNote leaves out absent and null fields, keeps an empty tag text, and applies the answer without a reload", async () => {
    store.list = [makeNote({ id: "a" })];
    const hook = await notesHook();
    const gets = backend.callsOf("get_notes").length;
    await act(() => hook.result.current.updateNote("a", { color: null, duration: 120, tags: "", typeLabel: undefined }));
    expect(backend.callsOf("update_note")).toEqual([{ id: "a", duration: 120, tags: "" }]);
    expect(backend.callsOf("get_notes")).toHaveLength(gets);
    expect(hook.result.current.notes[0]).toMatchObject({ id: "a", duration: 120 });
  });

  it("a tag counts once for the note it joins, not once per save", async () => {
    store.list = [makeNote({ id: "m", noteType: "manual", tags: null })];
    const hook = await notesHook();
    for (const tags of [["Work"], ["Work"], ["work", "Home"]]) await act(() => hook.result.current.updateManualNote("m", "T", "c", tags));
    const usage = Object.fromEntries(hook.result.current.tags.map((t) => [t.name, t.count]));
    expect(usage).toEqual({ Work: 1, Home: 1 });
  });
});

describe("useAutosave", () => {
  function autosave(save: () => Promise<unknown>) {
    return renderHook(({ value }) => useAutosave(save, [value]), { initialProps: { value: "a" } });
  }

  it("does nothing on the first run, then saves the newest value once after the delay", async () => {
    vi.useFakeTimers();
    const saved: string[] = [];
    let value = "a";
    const hook = renderHook(({ v }) => useAutosave(async () => void saved.push(value), [v]), { initialProps: { v: "a" } });
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(saved).toEqual([]);
    expect(hook.result.current).toBe("saved");
    for (const v of ["ab", "abc"]) {
      value = v;
      hook.rerender({ v });
      await act(() => vi.advanceTimersByTimeAsync(600));
    }
    expect(hook.result.current).toBe("saving");
    expect(saved).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(saved).toEqual(["abc"]);
    expect(hook.result.current).toBe("saved");
  });

  it.each<[string, () => Promise<unknown>, AutosaveStatus]>([
    ["success", () => Promise.resolve(), "saved"],
    ["failure", () => Promise.reject(new Error("disk")), "error"],
  ])("reports %s", async (_, save, status) => {
    vi.useFakeTimers();
    const hook = autosave(save);
    hook.rerender({ value: "b" });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(hook.result.current).toBe(status);
  });

  it.each([
    ["a waiting save runs at once when the view goes away", true, 1],
    ["nothing runs on leaving with no save waiting", false, 0],
  ])("%s", async (_, edit, runs) => {
    vi.useFakeTimers();
    const save = vi.fn(() => Promise.reject(new Error("gone")));
    const hook = autosave(save);
    if (edit) hook.rerender({ value: "b" });
    hook.unmount();
    expect(save).toHaveBeenCalledTimes(runs);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(save).toHaveBeenCalledTimes(runs);
  });
});

describe("useLoadNote", () => {
  it("fills the fields once from the stored note and follows its updates", async () => {
    store.list = [makeNote({ id: "x", title: "Stored", content: "<p>c</p>", tags: "a, b" }), makeNote({ id: "y" })];
    const hook = renderHook(() => useLoadNote("x"));
    await waitFor(() => expect(hook.result.current.isLoading).toBe(false));
    expect(hook.result.current).toMatchObject({ editTitle: "Stored", editContent: "<p>c</p>", editTags: ["a", "b"] });
    act(() => hook.result.current.setEditTitle("Typed"));
    act(() => backend.emit("notes:updated", { ...store.list[0], title: "Elsewhere", content: "<p>d</p>" }));
    act(() => backend.emit("notes:updated", { ...store.list[1], title: "Other note" }));
    await waitFor(() => expect(hook.result.current.note?.title).toBe("Elsewhere"));
    expect(hook.result.current.note?.content).toBe("<p>d</p>");
    expect(hook.result.current.editTitle).toBe("Typed");
  });

  it("leaves a note id that is not stored without a note", async () => {
    store.list = [makeNote({ id: "x" })];
    const hook = renderHook(() => useLoadNote("missing"));
    await waitFor(() => expect(hook.result.current.isLoading).toBe(false));
    expect(hook.result.current.note).toBeNull();
  });
});
