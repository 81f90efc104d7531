// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConversationRecord, StoredMessage } from "../../api/conversations";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { SYSTEM_MESSAGE_LIMIT, systemMessageText } from "./askChat";
import { useAskChat } from "./useAskChat";

// What the page hands to analytics, before the analytics filter drops keys it blocks.
const events = vi.hoisted(() => [] as Array<[string, Record<string, unknown>]>);
vi.mock("../../lib/analytics", async (load) => ({
  ...(await load<typeof import("../../lib/analytics")>()),
  trackEvent: (event: string, properties: Record<string, unknown> = {}) => void events.push([event, properties]),
}));

let backend: MockBackend;
let nextId: number;

// A conversations store behind the commands, as the back end keeps it.
let conversations: Map<string, { id: string; title: string; type: string; messages: StoredMessage[] }>;

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

function storedRecord(c: { id: string; title: string; type: string; messages: StoredMessage[] }) {
  return { ...c, createdAt: 1, updatedAt: 1, totalTokens: 0, noteIds: null, tags: null, pinned: false };
}

beforeAll(async () => {
  await loadLanguage("en");
});

beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en", selectedModels: {}, askModelChoice: "gpt" });
  delete window.__dorvSelectedModels;
  events.length = 0;
  nextId = 1;
  conversations = new Map();
  backend = new MockBackend();
  backend.install("input");
  backend
    .reply("get_auth_state", { isAuthenticated: true, token: "tok" })
    .reply("get_listen_context", {})
    .reply("get_recent_transcript", [])
    .reply("stream_chat", null)
    .reply("stream_claude_chat", null)
    .reply("get_conversations", () => [...conversations.values()].map(storedRecord))
    .reply("create_conversation", (a: unknown) => {
      const { title, conversationType, initialMessage } = a as { title: string; conversationType: string; initialMessage?: StoredMessage };
      const id = `c${nextId++}`;
      const c = { id, title, type: conversationType, messages: initialMessage ? [{ ...initialMessage, id: `m${nextId++}`, conversationId: id }] : [] };
      conversations.set(id, c);
      return storedRecord(c);
    })
    .reply("add_message", (a: unknown) => {
      const { conversationId, message } = a as { conversationId: string; message: StoredMessage };
      const c = conversations.get(conversationId);
      if (!c) return Promise.reject("Conversation not found");
      const m = { ...message, id: `m${nextId++}`, conversationId };
      c.messages.push(m);
      return m;
    })
    .reply("rename_conversation", (a: unknown) => {
      const { id, newTitle } = a as { id: string; newTitle: string };
      conversations.get(id)!.title = newTitle;
      return null;
    });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function mountAsk(active = true) {
  const hook = renderHook(() => useAskChat(active));
  if (active) await waitFor(() => expect(backend.listenerCount("text-chat-end")).toBe(1));
  return hook;
}

type Hook = Awaited<ReturnType<typeof mountAsk>>;
const settle = () => act(async () => {});
const streamCalls = () => backend.calls.filter((c) => c.command === "stream_chat" || c.command === "stream_claude_chat");
const lastStream = () => streamCalls().at(-1)!.args as { messages: Array<{ role: string; content: string }>; token: string; model?: string; feature?: string };

async function send(hook: Hook, text: string, include = false) {
  await act(() => hook.result.current.handleSendText(include, text));
}
async function answer(chunks: string[], end: Record<string, unknown> = { success: true, usage: { total_tokens: 42 }, model: "gpt-5.6" }, target = "input") {
  await act(async () => {
    for (const c of chunks) backend.emit("text-chat-chunk", c, target);
    backend.emit("text-chat-end", end, target);
  });
  await settle();
}

describe("sending a question", () => {
  it.each([
    ["empty", ""],
    ["blank", "  \n\t "],
  ])("an %s question is not sent", async (_what, text) => {
    const hook = await mountAsk();
    await send(hook, text);
    expect(streamCalls()).toEqual([]);
    expect(hook.result.current.chatMessages).toEqual([]);
  });

  it("a question typed while an answer is awaited is not sent", async () => {
    const hook = await mountAsk();
    await send(hook, "first");
    await send(hook, "second");
    expect(streamCalls()).toHaveLength(1);
    expect(hook.result.current.chatMessages.map((m) => m.content)).toEqual(["first"]);
  });

  it("takes the box's text when none is given, trimmed, and empties the box", async () => {
    const hook = await mountAsk();
    act(() => hook.result.current.setInputText("  from the box  "));
    await act(() => hook.result.current.handleSendText(false));
    expect(lastStream().messages).toEqual([{ role: "user", content: "from the box" }]);
    expect(hook.result.current.inputText).toBe("");
    expect(hook.result.current.isTextChatting).toBe(true);
    const [user] = hook.result.current.chatMessages;
    expect(user.id).toMatch(/^user-\d+-[0-9a-z]{7}$/);
  });

  it.each([
    ["claude-fast", "stream_claude_chat", "claude-haiku-4-5-20251001", {}],
    ["claude-advanced", "stream_claude_chat", "claude-sonnet-5", { text: "gpt-4o" }],
    ["gpt", "stream_chat", undefined, {}],
    ["gpt", "stream_chat", "gpt-4o", { text: "gpt-4o" }],
    ["gpt", "stream_chat", "gpt-5.6", { text: "gpt-5.5" }],
  ] as const)("%s goes to %s with model %s", async (choice, command, model, stored) => {
    useSettingsStore.setState({ askModelChoice: choice, selectedModels: stored });
    const hook = await mountAsk();
    await send(hook, "q");
    const call = streamCalls()[0];
    expect(call.command).toBe(command);
    expect(call.args).toEqual({ messages: [{ role: "user", content: "q" }], token: "tok", ...(model ? { model } : {}) });
  });

  it("the window's own GPT model comes before the stored one", async () => {
    useSettingsStore.setState({ selectedModels: { text: "gpt-4o" } });
    window.__dorvSelectedModels = { text: "gpt-5.4-mini" };
    const hook = await mountAsk();
    await send(hook, "q");
    expect(lastStream().model).toBe("gpt-5.4-mini");
    delete window.__dorvSelectedModels;
  });
});

describe("the system message", () => {
  it.each([
    ["the description alone", { description: "Backend interview" }, [], "Meeting/context description: Backend interview"],
    ["the mode alone", { mode: "interview" }, [], "Listen mode: interview"],
    ["the screen alone", { screenContext: "A code editor" }, [], "What's currently visible on the user's screen: A code editor"],
    ["the transcript alone", {}, ["Hello", "Tell me about Redis"], "Recent live transcript:\nHello\nTell me about Redis"],
    [
      "every line",
      { description: "D", mode: "general", screenContext: "S" },
      ["t1"],
      "Meeting/context description: D\n\nListen mode: general\n\nWhat's currently visible on the user's screen: S\n\nRecent live transcript:\nt1",
    ],
    ["nothing present", { description: " ", mode: "", screenContext: null }, [], null],
  ])("%s", (_what, context, transcript, expected) => {
    expect(systemMessageText(context, transcript)).toBe(expected);
  });

  it("is cut to its first 4,000 characters", () => {
    const text = systemMessageText({ description: "x".repeat(5_000) }, []);
    expect(text).toHaveLength(SYSTEM_MESSAGE_LIMIT);
    expect(text!.startsWith("Meeting/context description: xxx")).toBe(true);
  });

  it("goes first with the toggle on, and not at all with it off", async () => {
    backend.reply("get_listen_context", { description: "Panel interview" }).reply("get_recent_transcript", ["What is a heap?"]);
    const hook = await mountAsk();
    await send(hook, "q1", true);
    expect(lastStream().messages).toEqual([
      { role: "system", content: "Meeting/context description: Panel interview\n\nRecent live transcript:\nWhat is a heap?" },
      { role: "user", content: "q1" },
    ]);
    await answer(["a1"]);
    await send(hook, "q2", false);
    expect(lastStream().messages.map((m) => m.role)).toEqual(["user", "assistant", "user"]);
  });

  it("with the toggle on and nothing to tell, no system message is sent", async () => {
    const hook = await mountAsk();
    await send(hook, "q", true);
    expect(lastStream().messages).toEqual([{ role: "user", content: "q" }]);
  });

  it.each(["get_listen_context", "get_recent_transcript"])("when %s fails the question goes without it", async (command) => {
    backend.reply("get_listen_context", { description: "D" }).fail(command, "boom");
    const hook = await mountAsk();
    await send(hook, "q", true);
    expect(lastStream().messages).toEqual([{ role: "user", content: "q" }]);
    expect(hook.result.current.isTextChatting).toBe(true);
  });
});

describe("receiving", () => {
  it("chunks build the answer; the end turns it into a message with its usage and model", async () => {
    const hook = await mountAsk();
    await send(hook, "q");
    await act(async () => {
      backend.emit("text-chat-chunk", "Hel", "input");
      backend.emit("text-chat-chunk", "lo ", "input");
    });
    expect(hook.result.current.textChatResponse).toBe("Hello ");
    await answer([], { success: true, usage: { total_tokens: 42 }, model: "gpt-5.6" });
    const s = hook.result.current;
    expect(s.isTextChatting).toBe(false);
    expect(s.textChatResponse).toBe("");
    expect(s.chatMessages.map((m) => [m.from, m.content, m.metadata])).toEqual([
      ["user", "q", undefined],
      ["assistant", "Hello", { tokensUsed: 42, model: "gpt-5.6" }],
    ]);
    expect(s.chatMessages[1].id).toMatch(/^assistant-\d+-[0-9a-z]{9}$/);
  });

  it.each([
    ["no usage", { success: true, usage: null, model: "gpt-4o" }, { model: "gpt-4o" }],
    ["a null model", { success: true, usage: { total_tokens: 5 }, model: null }, { tokensUsed: 5 }],
    ["neither", { success: true, usage: null, model: null }, undefined],
  ])("an end with %s leaves those out of the metadata", async (_what, end, metadata) => {
    const hook = await mountAsk();
    await send(hook, "q");
    await answer(["A"], end);
    expect(hook.result.current.chatMessages[1].metadata).toEqual(metadata);
  });

  it("an end with success false shows its error text and adds no message", async () => {
    const hook = await mountAsk();
    await send(hook, "q");
    await answer(["partial"], { success: false, error: "CLAUDE_RATE_LIMITED" });
    const s = hook.result.current;
    expect(s.isTextChatting).toBe(false);
    expect(s.textChatResponse).toBe("Claude is temporarily rate limited. Please try again shortly.");
    expect(s.chatMessages.map((m) => m.from)).toEqual(["user"]);
    await waitFor(() => expect(backend.callsOf("add_message")).toHaveLength(0));
  });

  it("chunks sent to another window do not reach this one", async () => {
    const hook = await mountAsk();
    await send(hook, "q");
    await act(async () => {
      backend.emit("text-chat-chunk", "vision text", "context");
      backend.emit("text-chat-end", { success: true, usage: null, model: null }, "listenrail");
      backend.emit("text-chat-chunk", "mine", "input");
    });
    expect(hook.result.current.textChatResponse).toBe("mine");
    expect(hook.result.current.isTextChatting).toBe(true);
  });

  it("outside the Ask window the hook neither listens, loads nor sends", async () => {
    backend.install("main");
    const hook = await mountAsk(false);
    await settle();
    await send(hook, "q");
    expect(backend.listenerCount("text-chat-chunk")).toBe(0);
    expect(backend.listenerCount("text-chat-end")).toBe(0);
    expect(backend.calls.map((c) => c.command)).toEqual([]);
    expect(hook.result.current.chatMessages).toEqual([]);
  });
});

describe("failures", () => {
  it.each([
    ["no session token", () => backend.reply("get_auth_state", { isAuthenticated: false, token: null }), "Error sending the message."],
    ["a service code", () => backend.fail("stream_chat", "Chat API error: UNAUTHORIZED"), "Your session has expired. Please sign in again."],
    ["a network failure", () => backend.fail("stream_chat", "error sending request: connection refused (network)"), "Unable to connect right now. Check your internet connection."],
    ["anything else", () => backend.fail("stream_chat", "boom"), "Error sending the message."],
  ])("%s: the error text shows, the question returns to the box", async (_what, arrange, shown) => {
    arrange();
    const hook = await mountAsk();
    await send(hook, "my question");
    const s = hook.result.current;
    expect(s.textChatResponse).toBe(shown);
    expect(s.isTextChatting).toBe(false);
    expect(s.inputText).toBe("my question");
    expect(s.chatMessages.map((m) => m.content)).toEqual(["my question"]);
    expect(events.map(([e]) => e)).toContain("ask.submit.failure");
  });

  it("the next question sends the shown error text as an assistant message before it", async () => {
    backend.fail("stream_chat", "boom");
    const hook = await mountAsk();
    await send(hook, "q1");
    backend.reply("stream_chat", null);
    await send(hook, "q2");
    expect(lastStream().messages).toEqual([
      { role: "user", content: "q1" },
      { role: "assistant", content: "Error sending the message." },
      { role: "user", content: "q2" },
    ]);
    expect(hook.result.current.chatMessages.map((m) => m.from)).toEqual(["user", "assistant", "user"]);
    expect(hook.result.current.chatMessages[1].id).toMatch(/^assistant-/);
  });

  it("a storage failure leaves the chat alone", async () => {
    backend.fail("create_conversation", "disk full").fail("add_message", "disk full");
    const hook = await mountAsk();
    await send(hook, "q");
    await answer(["fine"]);
    expect(hook.result.current.chatMessages.map((m) => m.content)).toEqual(["q", "fine"]);
    expect(hook.result.current.textChatResponse).toBe("");
  });
});

describe("storage", () => {
  const stored = () => [...conversations.values()].map((c) => ({ title: c.title, type: c.type, messages: c.messages.map((m) => [m.role, m.content, m.type, m.tokensUsed, m.model]) }));

  it("the first question creates an ask conversation holding it; the answer and later questions extend it", async () => {
    const hook = await mountAsk();
    await send(hook, "What is a B-tree?");
    await answer(["A balanced tree."]);
    await waitFor(() => expect(hook.result.current.activeConversationId).toBe("c1"));
    await send(hook, "And a trie?");
    await answer(["A prefix tree."], { success: true, usage: null, model: null });
    await waitFor(() => expect(conversations.get("c1")!.messages).toHaveLength(4));
    expect(stored()).toEqual([
      {
        title: "What is a B-tree",
        type: "ask",
        messages: [
          ["user", "What is a B-tree?", "text", null, null],
          ["assistant", "A balanced tree.", "text", 42, null],
          ["user", "And a trie?", "text", null, null],
          ["assistant", "A prefix tree.", "text", null, null],
        ],
      },
    ]);
    expect(backend.calls.map((c) => c.command).filter((c) => c === "create_conversation" || c === "add_message")).toEqual(["create_conversation", "add_message", "add_message", "add_message"]);
  });

  it("the answer waits for the creation its question started", async () => {
    const creation = deferred<unknown>();
    backend.reply("create_conversation", (a: unknown) => creation.promise.then(() => {
      const { title, initialMessage } = a as { title: string; initialMessage: StoredMessage };
      conversations.set("slow", { id: "slow", title, type: "ask", messages: [{ ...initialMessage, id: "m0", conversationId: "slow" }] });
      return storedRecord(conversations.get("slow")!);
    }));
    const hook = await mountAsk();
    await send(hook, "q");
    await answer(["early answer"]);
    expect(backend.callsOf("add_message")).toEqual([]);
    await act(async () => creation.resolve(null));
    await waitFor(() => expect(conversations.get("slow")!.messages.map((m) => m.content)).toEqual(["q", "early answer"]));
    expect(hook.result.current.activeConversationId).toBe("slow");
  });

  it("a reopened empty conversation takes its title from its first question; a reopened one with messages keeps its own", async () => {
    conversations.set("empty", { id: "empty", title: "Nouvelle conversation", type: "ask", messages: [] });
    const hook = await mountAsk();
    act(() => hook.result.current.loadConversationIntoChat({ id: "empty", title: "Nouvelle conversation", type: "ask", createdAt: 1, updatedAt: 1, messages: [], metadata: { totalTokens: 0, pinned: false } }));
    await send(hook, "Explain CAP theorem");
    await waitFor(() => expect(conversations.get("empty")!.title).toBe("Explain CAP theorem"));
    expect(backend.callsOf("create_conversation")).toEqual([]);
    await answer(["..."]);
    await send(hook, "second");
    await answer(["..."]);
    await waitFor(() => expect(conversations.get("empty")!.messages).toHaveLength(4));
    expect(backend.callsOf("rename_conversation")).toHaveLength(1);
  });
});

describe("reopening a conversation", () => {
  const record = (id: string, contents: string[]): ConversationRecord => ({
    id,
    title: id,
    type: "ask",
    createdAt: 1,
    updatedAt: 1,
    messages: contents.map((content, i) => ({ id: `${id}-${i}`, role: i % 2 ? "assistant" : "user", content, timestamp: 1_000 + i, type: "text", ...(i % 2 ? { metadata: { tokensUsed: 9, model: "gpt-4o" } } : {}) })),
    metadata: { totalTokens: 9, pinned: false },
  });

  it("shows its messages, empties the box and the answer text, and makes it the one extended", async () => {
    conversations.set("old", { id: "old", title: "old", type: "ask", messages: [] });
    const hook = await mountAsk();
    act(() => {
      hook.result.current.setInputText("draft");
    });
    act(() => hook.result.current.loadConversationIntoChat(record("old", ["hi", "hello"])));
    const s = hook.result.current;
    expect(s.chatMessages).toEqual([
      { id: "old-0", content: "hi", from: "user", timestamp: new Date(1_000) },
      { id: "old-1", content: "hello", from: "assistant", timestamp: new Date(1_001), metadata: { tokensUsed: 9 } },
    ]);
    expect([s.activeConversationId, s.inputText, s.textChatResponse]).toEqual(["old", "", ""]);
    await send(hook, "more");
    await waitFor(() => expect(backend.callsOf("add_message")).toHaveLength(1));
    expect((backend.callsOf("add_message")[0] as { conversationId: string }).conversationId).toBe("old");
    expect(lastStream().messages.map((m) => m.content)).toEqual(["hi", "hello", "more"]);
  });

  it.each([
    ["null", null],
    ["a text", "c1"],
    ["a record without messages", { id: "x", title: "t" }],
    ["a message without content", { id: "x", title: "t", messages: [{ id: "m", role: "user", timestamp: 1 }] }],
  ])("a payload that is %s is ignored", async (_what, payload) => {
    const hook = await mountAsk();
    await send(hook, "q");
    await answer(["a"]);
    const before = hook.result.current.chatMessages;
    act(() => hook.result.current.loadConversationIntoChat(payload as unknown as ConversationRecord));
    expect(hook.result.current.chatMessages).toBe(before);
  });

  it("picked while an answer is awaited, it opens once the answer has ended, and the answer stays with its question", async () => {
    conversations.set("other", { id: "other", title: "other", type: "ask", messages: [] });
    const hook = await mountAsk();
    await send(hook, "q");
    await waitFor(() => expect(hook.result.current.activeConversationId).toBe("c1"));
    await act(async () => backend.emit("text-chat-chunk", "the ans", "input"));
    act(() => hook.result.current.loadConversationIntoChat(record("other", ["earlier"])));
    // Still the running exchange; its chunk shows at the next frame.
    expect(hook.result.current.chatMessages.map((m) => m.content)).toEqual(["q"]);
    await waitFor(() => expect(hook.result.current.textChatResponse).toBe("the ans"));
    await answer(["wer"]);
    expect(hook.result.current.chatMessages.map((m) => m.content)).toEqual(["earlier"]);
    expect(hook.result.current.activeConversationId).toBe("other");
    await waitFor(() => expect(conversations.get("c1")!.messages.map((m) => m.content)).toEqual(["q", "the answer"]));
    expect(conversations.get("other")!.messages).toEqual([]);
  });
});

describe("analytics", () => {
  it("a question, its end and a failing end", async () => {
    useSettingsStore.setState({ askModelChoice: "claude-advanced" });
    const hook = await mountAsk();
    await send(hook, "q1", true);
    await answer(["a"], { success: true, usage: { total_tokens: 3 }, model: "claude-sonnet-5", provider: "anthropic" });
    useSettingsStore.setState({ askModelChoice: "gpt" });
    await send(hook, "q2", false);
    await answer([], { success: false });
    expect(events).toEqual([
      ["ask.submit", { hasListenContext: true, hasHistory: false, provider: "anthropic", model: "claude-sonnet-5" }],
      ["ask.response.end", { reason: "complete", hasUsage: true, model: "claude-sonnet-5", provider: "anthropic" }],
      ["ask.submit", { hasListenContext: false, hasHistory: true, provider: "openai", model: "gpt-4o-mini" }],
      ["ask.response.end", { reason: "error", hasUsage: false, model: "unknown", provider: "openai" }],
    ]);
  });

  it("a failed request", async () => {
    backend.fail("stream_chat", "boom");
    const hook = await mountAsk();
    await send(hook, "q");
    expect(events.at(-1)).toEqual(["ask.submit.failure", { stage: "request" }]);
  });
});
