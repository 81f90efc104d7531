// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatViewMessage } from "../../api/conversations";
import { subscribe } from "../../api/core";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { SESSION_KEY, VisionAnalysis, VisionConversation, type VisionStorage } from "./visionAnalysis";
import { followUpMessages, INITIAL_ID, VisionFollowUp, type FollowUpContext } from "./visionFollowUp";

const events = vi.hoisted(() => [] as Array<[string, Record<string, unknown>]>);
vi.mock("../../lib/analytics", async (load) => ({
  ...(await load<typeof import("../../lib/analytics")>()),
  trackEvent: (event: string, properties: Record<string, unknown> = {}) => void events.push([event, properties]),
}));

let backend: MockBackend;
beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en", selectedModels: {}, visionModelChoice: "gpt" });
  delete window.__dorvSelectedModels;
  events.length = 0;
  backend = new MockBackend();
  backend.install("context");
  backend.reply("get_auth_state", { isAuthenticated: true, token: "tok" }).reply("stream_chat", streamed(["It is ", "a shell."], { success: true })).reply("stream_claude_chat", streamed(["Yes."], { success: true }));
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function streamed(chunks: string[], end: unknown) {
  return () => {
    for (const c of chunks) backend.emit("text-chat-chunk", c, "context");
    if (end) backend.emit("text-chat-end", end, "context");
    return null;
  };
}

const msg = (i: number, from: "user" | "assistant" = i % 2 ? "assistant" : "user", content = `m${i}`): ChatViewMessage => ({ id: `id${i}`, content, from, timestamp: new Date(i) });

async function chatWith(ctx: Partial<FollowUpContext>, conversationId: string | null = "v1") {
  const log: string[] = [];
  const storage: VisionStorage = {
    generateTitle: async () => "T",
    createConversation: async (_title, type, first) => (log.push(`create ${type} ${first?.content}`), { id: "new" } as never),
    addMessage: async (id, m) => (log.push(`add ${id} ${m.role}:${m.content} ${m.type}`), { ...m, id: "x" }),
  };
  let id = conversationId;
  const page: FollowUpContext = { analysis: "", isCapturing: false, isAnalyzing: false, inputText: "", setInputText: (t) => (page.inputText = t), ...ctx };
  const chat = new VisionFollowUp(new VisionConversation(() => storage, () => id, (v) => (id = v)), (v) => (id = v), () => page);
  const stop = chat.start(subscribe);
  await vi.waitFor(() => expect(backend.listenerCount("text-chat-end")).toBe(1));
  return { chat, page, log, stop, id: () => id };
}
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("follow-up request messages", () => {
  it("send a 5,000-character analysis as its first 3,000, then the last 6 messages at 1,000 each", () => {
    const history = [{ ...msg(0, "assistant", "A"), id: INITIAL_ID }, ...Array.from({ length: 10 }, (_, i) => msg(i + 1, undefined, `${i + 1}`.repeat(1200)))];
    const out = followUpMessages(` ${"a".repeat(5000)} `, history);
    expect(out).toHaveLength(7);
    expect(out[0]).toEqual({ role: "assistant", content: "a".repeat(3000) });
    expect(out.slice(1).map((m) => m.content.length)).toEqual([1000, 1000, 1000, 1000, 1000, 1000]);
    expect(out.slice(1).map((m) => m.content[0])).toEqual(["5", "6", "7", "8", "9", "1"]);
    expect(out.some((m) => m.role === "system")).toBe(false);
  });
  it("send no analysis message when none is shown", () => {
    expect(followUpMessages("  ", [msg(2)])).toEqual([{ role: "user", content: "m2" }]);
  });
});

describe("the follow-up chat", () => {
  it("streams the answer, keeps both messages in the vision conversation and routes with feature vision", async () => {
    const { chat, page, log } = await chatWith({ analysis: "A terminal.", inputText: "  what is it? " });
    chat.analysisEnded(" A terminal. ");
    expect(chat.state.messages).toEqual([expect.objectContaining({ id: INITIAL_ID, content: "A terminal." })]);
    await chat.submit();
    await flush();
    expect(backend.callsOf("stream_chat")).toEqual([{ messages: [{ role: "assistant", content: "A terminal." }, { role: "user", content: "what is it?" }], token: "tok", feature: "vision" }]);
    expect(chat.state.messages.map((m) => [m.from, m.content])).toEqual([["assistant", "A terminal."], ["user", "what is it?"], ["assistant", "It is a shell."]]);
    expect(chat.state.messages[1].id).toMatch(/^user-\d+$/);
    expect(chat.state.messages[2].id).toMatch(/^assistant-\d+$/);
    expect(chat.state).toMatchObject({ isTextChatting: false, textChatResponse: "" });
    expect(page.inputText).toBe("");
    expect(log).toEqual(["add v1 user:what is it? vision", "add v1 assistant:It is a shell. vision"]);
    expect(chat.state.sessionId).toMatch(/^vision_\d+_[0-9a-z]{8}$/);
    expect(localStorage.getItem(SESSION_KEY)).toBe(chat.state.sessionId);
    expect(events).toEqual([
      ["vision.followup_submit", { hasInitialAnalysis: true, historyLength: 1 }],
      ["vision.followup_request", { provider: "openai", model: "gpt-4o-mini", hasInitialAnalysis: true }],
    ]);
  });

  it("sends the analysis inline when the chat lacks it, and Claude choices go to the Claude stream", async () => {
    useSettingsStore.setState({ visionModelChoice: "claude-fast" });
    const { chat } = await chatWith({ analysis: "Shown", inputText: "q" });
    await chat.submit();
    const [call] = backend.callsOf("stream_claude_chat") as Array<{ messages: unknown; model: string; feature: string }>;
    expect(call).toMatchObject({ messages: [{ role: "assistant", content: "Shown" }, { role: "user", content: "q" }], model: "claude-haiku-4-5-20251001", feature: "vision" });
  });

  it("without a conversation, the question creates one and the answer goes into it", async () => {
    const { chat, log, id } = await chatWith({ inputText: "q" }, null);
    await chat.submit();
    await flush();
    expect(log).toEqual(["create vision q", "add new assistant:It is a shell. vision"]);
    expect(id()).toBe("new");
  });

  it.each([
    { name: "a blank box", input: "   ", ctx: {} },
    { name: "while capturing", input: "q", ctx: { isCapturing: true } },
    { name: "while analysing", input: "q", ctx: { isAnalyzing: true } },
  ])("sends nothing with $name", async ({ input, ctx }) => {
    const { chat } = await chatWith({ inputText: input, ...ctx });
    await chat.submit();
    expect(backend.callsOf("stream_chat")).toEqual([]);
    expect(chat.state.messages).toEqual([]);
  });

  it.each([
    { name: "a rejected command before the stream", setup: () => backend.fail("stream_chat", "boom"), shown: "Error sending the message.", back: true },
    { name: "a rejected command after chunks", setup: () => backend.reply("stream_chat", () => (streamed(["Par"], null)(), Promise.reject("boom"))), shown: "Error sending the message.", back: true },
    { name: "no session token", setup: () => backend.reply("get_auth_state", { isAuthenticated: false, token: null }), shown: "Error sending the message.", back: true },
    { name: "a failed end with a service code", setup: () => backend.reply("stream_chat", streamed(["x"], { success: false, error: "CLAUDE_RATE_LIMITED" })), shown: "Claude is temporarily rate limited. Please try again shortly.", back: false },
    { name: "a failed end with another text", setup: () => backend.reply("stream_chat", streamed(["x"], { success: false, error: "Quota exceeded" })), shown: "Error sending the message.", back: false },
    { name: "a failed end without a text", setup: () => backend.reply("stream_chat", streamed([], { success: false })), shown: "Error sending the message.", back: false },
  ])("$name ends the wait with its error text", async ({ setup, shown, back }) => {
    setup();
    const { chat, page } = await chatWith({ inputText: " q " });
    await chat.submit();
    await flush();
    expect(chat.state).toMatchObject({ isTextChatting: false, textChatResponse: shown });
    expect(page.inputText).toBe(back ? "q" : "");
  });

  it("a new analysis empties the chat and the session; a stored session is restored at load", async () => {
    localStorage.setItem(SESSION_KEY, "vision_1_abcdefgh");
    const { chat } = await chatWith({ inputText: "q" });
    expect(chat.state.sessionId).toBe("vision_1_abcdefgh");
    await chat.submit();
    await flush();
    chat.analysisStarted();
    expect(chat.state).toMatchObject({ messages: [], textChatResponse: "", sessionId: null });
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
    chat.analysisEnded("   ");
    expect(chat.state.messages).toEqual([]);
  });

  it("reopening a conversation takes its messages and id and empties the box", async () => {
    const { chat, page, id } = await chatWith({ inputText: "draft" });
    chat.loadConversation({ id: "old", title: "t", type: "vision", messages: [{ id: "a", role: "user", content: "hi", timestamp: 1, type: "vision" }] } as never);
    expect(id()).toBe("old");
    expect(chat.state.messages.map((m) => m.content)).toEqual(["hi"]);
    expect(page.inputText).toBe("");
  });
});

describe("one conversation for the analysis and its follow-ups", () => {
  // The store's title request answers only when the test lets it, so the other side writes while
  // the conversation is still being created.
  function heldStorage() {
    const log: string[] = [];
    let letTitle!: () => void;
    const title = new Promise<string>((ok) => (letTitle = () => ok("Screen")));
    let made = 0;
    const storage: VisionStorage = {
      generateTitle: () => title,
      createConversation: async (_t, type, first) => (log.push(`create ${type} ${first?.role}:${first?.content.slice(0, 8)}`), { id: `c${++made}` } as never),
      addMessage: async (id, m) => {
        // A slow write must still land before the ones asked for after it.
        await new Promise((r) => setTimeout(r, 0));
        log.push(`add ${id} ${m.role}:${m.content.slice(0, 8)}`);
        return { ...m, id: "x" };
      },
    };
    return { storage, log, letTitle };
  }

  beforeEach(() => {
    sessionStorage.clear();
    backend
      .reply("get_permissions_status", { screen: "granted" })
      .reply("capture_screen", "data:image/png;base64,iVBORw0KGgo=")
      .reply("update_listen_context", null)
      .reply("stream_vision_chat", streamed(["A shell."], { success: true }));
  });

  async function pair() {
    const { storage, log, letTitle } = heldStorage();
    const analysis = new VisionAnalysis(() => storage, () => {});
    const page: FollowUpContext = { analysis: "", isCapturing: false, isAnalyzing: false, inputText: "", setInputText: (t) => (page.inputText = t) };
    const chat = new VisionFollowUp(analysis.conversation, analysis.setVisionConversationId, () => page);
    // Both listen to the window's stream events, as the root and the page do.
    const stops = [analysis.start(subscribe), chat.start(subscribe)];
    await vi.waitFor(() => expect(backend.listenerCount("text-chat-end")).toBe(2));
    const ask = async (q: string) => {
      page.inputText = q;
      page.analysis = analysis.state.chatResponse;
      await chat.submit();
    };
    return { analysis, chat, log, letTitle, ask, stop: () => stops.forEach((s) => s()) };
  }

  it.each([
    {
      name: "a question asked while the analysis's conversation is being created",
      run: async ({ analysis, ask }: Awaited<ReturnType<typeof pair>>) => {
        await analysis.handleAutoCaptureAndAnalyze();
        await ask("Which shell?");
      },
      log: ["create vision user:Analyze ", "add c1 assistant:A shell.", "add c1 user:Which sh", "add c1 assistant:It is a "],
    },
    {
      name: "an analysis started while a question's conversation is being created",
      run: async ({ analysis, ask }: Awaited<ReturnType<typeof pair>>) => {
        await ask("Which shell?");
        await analysis.handleAutoCaptureAndAnalyze();
      },
      log: ["create vision user:Which sh", "add c1 assistant:It is a ", "add c1 user:Analyze ", "add c1 assistant:A shell."],
    },
  ])("$name: one conversation, written in order", async ({ run, log: expected }) => {
    const p = await pair();
    await run(p);
    p.letTitle();
    await vi.waitFor(() => expect(p.log).toHaveLength(4));
    expect(p.log).toEqual(expected);
    expect(p.analysis.state.visionConversationId).toBe("c1");
    p.stop();
  });

  it("a creation that ends after the window was hidden does not become the next showing's conversation", async () => {
    const p = await pair();
    await p.ask("Which shell?");
    p.analysis.clear();
    p.letTitle();
    await vi.waitFor(() => expect(p.log).toHaveLength(2));
    expect(p.analysis.state.visionConversationId).toBeNull();
    p.stop();
  });
});
