// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { setAnalyticsClient } from "../lib/analytics";
import { notesApi, notesService } from "./notes";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
});

describe("notesService", () => {
  it("asks nothing of the back end for a retention of 0 days", async () => {
    expect(await notesService.cleanupOldNotes(0)).toBe(0);
    expect(backend.calls).toEqual([]);
  });

  it("cleans up with the day count and hands back the number deleted", async () => {
    backend.reply("cleanup_old_notes", 3);
    expect(await notesService.cleanupOldNotes(30)).toBe(3);
    expect(backend.callsOf("cleanup_old_notes")).toEqual([{ autoDeleteDays: 30 }]);
  });

  it("leaves null fields out of an update so the stored colour stays", async () => {
    backend.reply("update_note", (a: unknown) => a);
    await notesService.updateNote("n1", { title: "T", color: null, tags: null, favorite: false });
    expect(backend.callsOf("update_note")).toEqual([{ id: "n1", title: "T", favorite: false }]);
  });

  it("creates manual notes with joined tags, and without tags when there are none", async () => {
    backend.reply("create_note", null);
    await notesService.createManualNote("A", "a", ["x", "y"]);
    await notesService.createManualNote("B", "b");
    expect(backend.callsOf("create_note")).toEqual([
      { title: "A", content: "a", noteType: "manual", status: "ready", tags: "x,y" },
      { title: "B", content: "b", noteType: "manual", status: "ready" },
    ]);
  });
});

describe("notes events", () => {
  it.each([
    ["notes:cleared", {}, [], () => notesApi.onNotesCleared],
    ["notes:cleanup", { count: 3 }, [3], () => notesApi.onNotesCleanup],
  ] as const)("%s with the back end's payload %j reaches the page as the arguments %j", async (event, payload, expected, subscribe) => {
    const heard: unknown[][] = [];
    await subscribe()((...args: unknown[]) => heard.push(args));
    backend.emit(event, payload);
    expect(heard).toEqual([expected]);
  });
});

describe("a deletion", () => {
  const events: string[] = [];
  beforeEach(() => {
    events.length = 0;
    setAnalyticsClient({ capture: async (e) => void events.push(e), captureException: async () => {}, reset: () => {} });
  });
  afterEach(() => setAnalyticsClient(null));

  it("is counted once it succeeded, not when it failed", async () => {
    backend.reply("delete_note", null);
    await notesService.deleteNote("n1");
    expect(events).toEqual(["notes.deleted"]);
    backend.fail("delete_note", "Note not found");
    await expect(notesService.deleteNote("n2")).rejects.toBe("Note not found");
    expect(events).toEqual(["notes.deleted"]);
  });
});
