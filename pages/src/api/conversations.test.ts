// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import {
  conversationService,
  generateSmartTitle,
  matchesFilter,
  toChatViewMessage,
  toConversationMessage,
  toConversationRecord,
  toNewConversationMessage,
  type StoredConversation,
} from "./conversations";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
});

const stored: StoredConversation = {
  id: "c1",
  title: "Préparation entretien",
  type: "ask",
  createdAt: 1_000,
  updatedAt: 2_000,
  totalTokens: 42,
  noteIds: '["n1","n2"]',
  tags: null,
  pinned: true,
  messages: [
    { id: "m1", conversationId: "c1", role: "user", content: "Bonjour", type: "text", timestamp: 1_500, tokensUsed: null, audioUrl: null, imageUrl: null, model: null },
    { id: "m2", conversationId: "c1", role: "assistant", content: "Salut", type: "text", timestamp: 1_600, tokensUsed: 12, audioUrl: null, imageUrl: null, model: "gpt" },
  ],
};

describe("conversation records", () => {
  it("parse the stored lists, drop absent ones and keep only the message metadata that is set", () => {
    const record = toConversationRecord(stored);
    expect(record.metadata).toEqual({ totalTokens: 42, pinned: true, noteIds: ["n1", "n2"] });
    expect(record.messages[0]).toEqual({ id: "m1", role: "user", content: "Bonjour", timestamp: 1_500, type: "text" });
    expect(record.messages[1].metadata).toEqual({ tokensUsed: 12, model: "gpt" });
  });

  it("treat a stored list that is not JSON as absent", () => {
    expect(toConversationRecord({ ...stored, tags: "not json" }).metadata.tags).toBeUndefined();
  });

  it("turn a record back into an outgoing message with nulls for what is missing", () => {
    expect(toNewConversationMessage({ role: "assistant", content: "x", type: "vision", timestamp: 5, metadata: { imageUrl: "data:" } })).toEqual({
      role: "assistant",
      content: "x",
      type: "vision",
      timestamp: 5,
      tokensUsed: null,
      audioUrl: null,
      imageUrl: "data:",
      model: null,
    });
  });

  it("convert chat view messages both ways", () => {
    const view = { id: "v", content: "hi", from: "user" as const, timestamp: new Date(7_000) };
    expect(toConversationMessage(view)).toEqual({ role: "user", content: "hi", timestamp: 7_000, type: "text" });
    expect(toConversationMessage({ ...view, metadata: { tokensUsed: 3 } }, "vision")).toEqual({ role: "user", content: "hi", timestamp: 7_000, type: "vision", metadata: { tokensUsed: 3 } });
    // The model a chat message shows is not kept.
    expect(toConversationMessage({ ...view, from: "assistant", metadata: { model: "gpt-5.6" } })).toStrictEqual({ role: "assistant", content: "hi", timestamp: 7_000, type: "text" });
    const back = toChatViewMessage(toConversationRecord(stored).messages[1]);
    expect(back).toEqual({ id: "m2", content: "Salut", from: "assistant", timestamp: new Date(1_600), metadata: { tokensUsed: 12 } });
  });

  it.each([
    ["no metadata", undefined, {}],
    ["a model only", { model: "gpt-5" }, {}],
    ["tokens", { tokensUsed: 0, model: "gpt-5" }, { metadata: { tokensUsed: 0 } }],
  ])("a stored message with %s gives chat metadata only when it has something", (_name, metadata, expected) => {
    const view = toChatViewMessage({ id: "m", role: "user", content: "c", timestamp: 5, type: "text", ...(metadata ? { metadata } : {}) });
    expect(view).toStrictEqual({ id: "m", content: "c", from: "user", timestamp: new Date(5), ...expected });
  });
});

describe("matchesFilter", () => {
  const record = { ...toConversationRecord(stored), metadata: { totalTokens: 0, pinned: false, tags: ["work"] } };
  it.each([
    [{}, true],
    [{ type: "vision" }, false],
    [{ dateFrom: 1_000, dateTo: 1_000 }, true],
    [{ dateFrom: 1_001 }, false],
    [{ tags: ["home", "work"] }, true],
    [{ tags: ["home"] }, false],
    [{ search: "ENTRETIEN" }, true],
    [{ search: "salut" }, true],
    [{ search: "absent" }, false],
  ])("%j → %s", (filter, expected) => expect(matchesFilter(record, filter)).toBe(expected));
});

describe("generateSmartTitle", () => {
  const user = (content: string) => [{ role: "assistant", content: "Hello" }, { role: "user", content }];
  it.each([
    [[], "Nouvelle conversation"],
    [[{ role: "assistant", content: "Hi" }], "Nouvelle conversation"],
    [user("Hello, how would you design a cache for this service?"), "Hello how would you design a"],
    [user("  Qu'est-ce   que  l'été ?  "), "Quest-ce que lété"],
    [user("東京 で 一番 良い レストラン は どこ ですか？"), "東京 で 一番 良い レストラン は"],
    [user("برنامه نویسی چیست؟"), "برنامه نویسی چیست"],
    [user("हिन्दी में प्रश्न"), "हिन्दी में प्रश्न"],
    [user("?!… ¿¡"), "Conversation"],
    [user("Supercalifragilisticexpialidocious-and-then-some-more-words-here"), "Supercalifragilisticexpialidocious-and-then-som..."],
  ])("%j → %j", (messages, title) => expect(generateSmartTitle(messages)).toBe(title));
});

describe("conversationService", () => {
  const conv = (id: string, updatedAt: number, title = id) => ({
    id, title, type: "ask", createdAt: updatedAt, updatedAt, totalTokens: 10, noteIds: null, tags: null, pinned: false, messages: [],
  });

  it("sorts newest first and gives an empty list when the read fails", async () => {
    backend.reply("get_conversations", [conv("old", 1), conv("new", 3), conv("mid", 2)]);
    expect((await conversationService.getConversations({ type: "ask" })).map((c) => c.id)).toEqual(["new", "mid", "old"]);
    expect(backend.callsOf("get_conversations")).toEqual([{ conversationType: "ask" }]);
    backend.fail("get_conversations", "database is locked");
    expect(await conversationService.getConversations()).toEqual([]);
  });

  it("names an untitled conversation and ignores an empty rename", async () => {
    backend.reply("create_conversation", (a: { title: string }) => conv("c", 1, a.title));
    backend.reply("rename_conversation", null);
    expect((await conversationService.createConversation("   ", "ask")).title).toBe("Nouvelle conversation");
    await conversationService.renameConversation("c", "  ");
    await conversationService.renameConversation("c", " New name ");
    expect(backend.callsOf("rename_conversation")).toEqual([{ id: "c", newTitle: "New name" }]);
  });
});
