// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { conversationService, type StoredConversation, type StoredMessage } from "../../api/conversations";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { useSettingsStore } from "../../stores/settingsStore";
import { useConversations } from "./useConversations";

const NOW = 1_800_000_000_000;

function storedConversation(id: string, over: Partial<StoredConversation> = {}): StoredConversation {
  return { id, title: id, type: "ask", createdAt: 1_000, updatedAt: 2_000, totalTokens: 5, noteIds: null, tags: null, pinned: false, messages: [], ...over };
}
const storedMessage = (over: Partial<StoredMessage> = {}): StoredMessage => ({
  id: "m-new", conversationId: "a", role: "user", content: "hello", type: "text", timestamp: NOW, tokensUsed: 7, audioUrl: null, imageUrl: null, model: null, ...over,
});

let backend: MockBackend;
// Lets every pending answer of the mock back end arrive.
const settle = () => act(() => new Promise<void>((done) => setTimeout(done, 0)));

async function mounted() {
  const hook = renderHook(() => useConversations());
  await settle();
  return hook;
}

beforeAll(async () => {
  await loadLanguage("en");
});

beforeEach(() => {
  useSettingsStore.setState({ appLanguage: "fr" });
  backend = new MockBackend();
  backend.install("input");
  backend.reply("get_conversations", [storedConversation("a", { noteIds: '["n1"]' }), storedConversation("b", { pinned: true, updatedAt: 1_500 })]);
  vi.spyOn(Date, "now").mockReturnValue(NOW);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("useConversations on mount", () => {
  it("loads the list and the stats once, and is loading until the list is there", async () => {
    const hook = renderHook(() => useConversations());
    expect(hook.result.current.loading).toBe(true);
    await settle();
    expect(hook.result.current.loading).toBe(false);
    expect(hook.result.current.conversations.map((c) => c.id)).toEqual(["a", "b"]);
    expect(hook.result.current.stats).toMatchObject({ total: 2, totalTokens: 10, byType: { ask: 2 } });
    hook.rerender();
    await settle();
    // once for the list, once for the stats
    expect(backend.callsOf("get_conversations")).toHaveLength(2);
  });
});

describe("useConversations operations: local updates", () => {
  it("creates: prepends the new conversation and reloads the stats", async () => {
    backend.reply("create_conversation", (a: { title: string; conversationType: string }) => storedConversation("new", { title: a.title, type: a.conversationType }));
    const { result } = await mounted();
    let created: unknown;
    await act(async () => {
      created = await result.current.createConversation("Plan", "vision", { role: "user", content: "hi", timestamp: 1, type: "text" });
    });
    expect(created).toMatchObject({ id: "new", title: "Plan", type: "vision" });
    expect(result.current.conversations.map((c) => c.id)).toEqual(["new", "a", "b"]);
    expect(backend.callsOf("create_conversation")[0]).toMatchObject({ title: "Plan", conversationType: "vision", initialMessage: { content: "hi", tokensUsed: null } });
    expect(backend.callsOf("get_conversations")).toHaveLength(3);
  });

  it.each([
    ["with tokens", 7, 12],
    ["without tokens", null, 5],
  ])("adds a message %s: appended, times set, tokens counted", async (_name, tokensUsed, total) => {
    backend.reply("add_message", storedMessage({ tokensUsed }));
    const { result } = await mounted();
    await act(async () => {
      await result.current.addMessage("a", { role: "user", content: "hello", timestamp: NOW, type: "text" });
    });
    const a = result.current.findConversation("a")!;
    expect(a.messages.map((m) => m.content)).toEqual(["hello"]);
    expect(a.updatedAt).toBe(NOW);
    expect(a.metadata).toMatchObject({ lastActivity: NOW, totalTokens: total });
    expect(result.current.findConversation("b")!.messages).toEqual([]);
  });

  it("renames with the title as given, and a blank title does nothing", async () => {
    backend.reply("rename_conversation", null);
    const { result } = await mounted();
    const answers: boolean[] = [];
    await act(async () => {
      answers.push(await result.current.renameConversation("a", "Entretien Acme"));
      answers.push(await result.current.renameConversation("b", "   "));
    });
    expect(answers).toEqual([true, false]);
    expect(backend.callsOf("rename_conversation")).toEqual([{ id: "a", newTitle: "Entretien Acme" }]);
    expect(result.current.findConversation("a")).toMatchObject({ title: "Entretien Acme", updatedAt: NOW });
    expect(result.current.findConversation("b")).toMatchObject({ title: "b", updatedAt: 1_500 });
  });

  it("deletes: removed without a reload of the list, stats reloaded", async () => {
    backend.reply("delete_conversation", null);
    const { result } = await mounted();
    await act(async () => {
      expect(await result.current.deleteConversation("a")).toBe(true);
    });
    expect(result.current.conversations.map((c) => c.id)).toEqual(["b"]);
    expect(backend.callsOf("get_conversations")).toHaveLength(3);
  });

  it.each([
    // what the store answers → the pinned flag listed
    ["the store's flag", storedConversation("a", { pinned: true }), true],
    // another window pinned it since this list loaded: this toggle unpinned it
    ["the store's flag over a stale list", storedConversation("a", { pinned: false }), false],
    ["a flip when the store says nothing", null, true],
  ])("pins with %s", async (_name, answer, pinned) => {
    backend.reply("toggle_pin", answer);
    const { result } = await mounted();
    await act(async () => {
      expect(await result.current.togglePin("a")).toBe(true);
    });
    expect(result.current.findConversation("a")!.metadata.pinned).toBe(pinned);
    expect(result.current.findConversation("a")!.updatedAt).toBe(NOW);
  });

  it("links a note once", async () => {
    backend.reply("link_conversation_to_note", null);
    const { result } = await mounted();
    await act(async () => {
      await result.current.linkToNote("a", "n2");
      await result.current.linkToNote("a", "n2");
      await result.current.linkToNote("b", "n2");
    });
    expect(result.current.findConversation("a")!.metadata.noteIds).toEqual(["n1", "n2"]);
    expect(result.current.findByNoteId("n2").map((c) => c.id)).toEqual(["a", "b"]);
    expect(result.current.findByNoteId("n1").map((c) => c.id)).toEqual(["a"]);
    expect(result.current.findConversation("absent")).toBeUndefined();
  });

  it("cleans up: the count, with the list and the stats reloaded", async () => {
    const { result } = await mounted();
    backend.reply("cleanup_old_conversations", 1).reply("get_conversations", [storedConversation("b")]);
    let removed = -1;
    await act(async () => {
      removed = await result.current.cleanup();
    });
    expect(removed).toBe(1);
    expect(backend.callsOf("cleanup_old_conversations")).toEqual([{ olderThanDays: 90 }]);
    expect(result.current.conversations.map((c) => c.id)).toEqual(["b"]);
    expect(result.current.stats).toMatchObject({ total: 1 });
  });

  it("generates a title, and any failure gives the default title", async () => {
    const { result } = await mounted();
    expect(await result.current.generateTitle([{ role: "user", content: "How do caches work?" }])).toBe("How do caches work");
    vi.spyOn(conversationService, "generateSmartTitle").mockImplementation(() => {
      throw new Error("broken");
    });
    expect(await result.current.generateTitle([{ role: "user", content: "x" }])).toBe("Nouvelle conversation");
  });
});

type Run = (h: ReturnType<typeof useConversations>) => Promise<unknown>;
const operations: Array<[string, string, Run, unknown, string, string]> = [
  // operation, failing command, call, its answer, French text, English text
  ["create", "create_conversation", (h) => h.createConversation("t", "ask"), null, "Erreur lors de la création", "Error while creating"],
  ["add message", "add_message", (h) => h.addMessage("a", { role: "user", content: "x", timestamp: 1, type: "text" }), null, "Erreur lors de l'ajout du message", "Error while adding the message"],
  ["rename", "rename_conversation", (h) => h.renameConversation("a", "new"), false, "Erreur lors du renommage", "Error while renaming"],
  ["delete", "delete_conversation", (h) => h.deleteConversation("a"), false, "Erreur lors de la suppression", "Error while deleting"],
  ["pin", "toggle_pin", (h) => h.togglePin("a"), false, "Erreur lors de l'épinglage", "Error while pinning"],
  ["link", "link_conversation_to_note", (h) => h.linkToNote("a", "n9"), false, "Erreur lors du lien avec la note", "Error while linking to the note"],
  ["cleanup", "cleanup_old_conversations", (h) => h.cleanup(30), 0, "Erreur lors du nettoyage", "Error while cleaning up"],
  ["load", "get_conversations", (h) => h.loadConversations(), undefined, "Erreur lors du chargement", "Error while loading"],
];

describe("useConversations operations: failures", () => {
  it.each(operations)("%s: the failure's own text, the list kept", async (_op, command, run, answer) => {
    const { result } = await mounted();
    const before = result.current.conversations;
    backend.fail(command, "database is locked");
    let got: unknown = "unset";
    await act(async () => {
      got = await run(result.current);
    });
    expect(got).toBe(answer);
    expect(result.current.error).toBe("database is locked");
    expect(result.current.conversations).toEqual(before);
    expect(result.current.loading).toBe(false);
  });

  it.each(operations)("%s: a failure without a text gives the fixed text in French and English", async (_op, command, run, _answer, french, english) => {
    const { result } = await mounted();
    backend.fail(command, "");
    await act(async () => void (await run(result.current)));
    expect(result.current.error).toBe(french);
    act(() => useSettingsStore.setState({ appLanguage: "en" }));
    await act(async () => void (await run(result.current)));
    expect(result.current.error).toBe(english);
  });

  it("the next operation clears the error; a stats failure is only logged", async () => {
    const { result } = await mounted();
    backend.fail("delete_conversation", "gone").reply("rename_conversation", null);
    await act(async () => void (await result.current.deleteConversation("a")));
    expect(result.current.error).toBe("gone");
    await act(async () => void (await result.current.renameConversation("a", "x")));
    expect(result.current.error).toBeNull();
    vi.spyOn(conversationService, "getStats").mockRejectedValue("stats down");
    backend.fail("delete_conversation", "still gone");
    await act(async () => {
      await result.current.deleteConversation("a");
      await result.current.loadStats();
    });
    expect(result.current.error).toBe("still gone");
  });

  it("a failed read at mount shows the load text instead of an empty list that looks like no conversations", async () => {
    backend.fail("get_conversations", "");
    const { result } = await mounted();
    expect(result.current.conversations).toEqual([]);
    expect(result.current.error).toBe("Erreur lors du chargement");
    expect(result.current.loading).toBe(false);
  });
});
