// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { subscribe } from "../../api/core";
import { MockBackend } from "../../bridge/mockBridge";
import { AUTH_REQUIRED, SetupChat, StreamGuard, WELCOME_ID } from "./setupChat";
import { contextSetupPrompt } from "./setupReply";

let backend: MockBackend;
const texts = { notUnderstood: "not understood", failed: "went wrong", unableToSend: "unable" };
const stops: Array<() => void> = [];

function chat({ guard = new StreamGuard(), documentText = null as string | null, linkedIn = null as string | null } = {}) {
  const onSent = vi.fn();
  const c = new SetupChat({ welcome: "Welcome!", guard, documentText: () => documentText, linkedIn: () => linkedIn, onSent, texts });
  stops.push(c.start(subscribe));
  return { c, onSent, guard };
}
const chunk = (t: string) => backend.emit("text-chat-chunk", t, "listenrail");
const end = (p: unknown) => backend.emit("text-chat-end", p, "listenrail");
const listening = () => vi.waitFor(() => expect(backend.listenerCount("text-chat-end")).toBeGreaterThan(0));
async function send(c: SetupChat, text: string) {
  c.setInputText(text);
  await c.submit();
}

beforeEach(() => {
  backend = new MockBackend();
  backend.install("listenrail");
  backend.reply("get_auth_state", { isAuthenticated: true, token: "old" }).reply("stream_chat", null).reply("refresh_token", "new").reply("save_token", null);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  stops.splice(0).forEach((s) => s());
  vi.restoreAllMocks();
});

describe("sending a preparation message", () => {
  it("sends the instructions, the chat so far with the welcome, and the new message; then waits for the stream", async () => {
    const { c, onSent } = chat({ documentText: "CV text" });
    await listening();
    c.setInputText("  I have an interview at Acme  ");
    const now = Date.now();
    await c.submit();
    const [args] = backend.callsOf("stream_chat") as Array<{ messages: Array<{ role: string; content: string }>; token: string }>;
    expect(args.token).toBe("old");
    expect(Object.keys(args).sort()).toEqual(["messages", "token"]);
    expect(args.messages.map((m) => m.role)).toEqual(["system", "assistant", "user"]);
    expect(args.messages[0].content.startsWith(contextSetupPrompt)).toBe(true);
    expect(args.messages[0].content.endsWith("ATTACHED DOCUMENT CONTENT:\nCV text")).toBe(true);
    expect(args.messages.slice(1).map((m) => m.content)).toEqual(["Welcome!", "I have an interview at Acme"]);
    const s = c.state;
    expect(s.messages[0].id).toBe(WELCOME_ID);
    expect(s.messages[1]).toMatchObject({ from: "user", content: "I have an interview at Acme" });
    expect(Number(s.messages[1].id.replace("context-user-", ""))).toBeGreaterThanOrEqual(now);
    expect(s).toMatchObject({ inputText: "", busy: true, choices: [], pendingContext: null, streamedText: "" });
    expect(onSent).toHaveBeenCalledTimes(1);
  });

  it.each(["", "   "])("sends nothing for %j", async (text) => {
    const { c, onSent } = chat();
    await send(c, text);
    expect(backend.callsOf("stream_chat")).toEqual([]);
    expect(onSent).not.toHaveBeenCalled();
  });

  it("sends nothing while busy", async () => {
    const { c } = chat();
    await send(c, "one");
    await send(c, "two");
    expect(backend.callsOf("stream_chat")).toHaveLength(1);
    expect(c.state.inputText).toBe("two");
  });
});

describe("failures of the request", () => {
  it.each([
    ["401", "HTTP 401"],
    ["unauthorized in any case", "Request UnAuthorized"],
  ])("an expired token (%s) is refreshed, saved and the message sent once more", async (_, text) => {
    let first = true;
    backend.reply("stream_chat", () => (first ? ((first = false), Promise.reject(text)) : null));
    const { c } = chat();
    await send(c, "hi");
    expect(backend.callsOf("refresh_token")).toEqual([{ token: "old" }]);
    expect(backend.callsOf("save_token")).toEqual([{ token: "new" }]);
    expect((backend.callsOf("stream_chat") as Array<{ token: string }>).map((a) => a.token)).toEqual(["old", "new"]);
    expect(c.state).toMatchObject({ busy: true, streamedText: "" });
  });

  it.each<[string, () => void, string]>([
    ["a second 401", () => backend.fail("stream_chat", "Service answered 401"), "Service answered 401"],
    ["another failure", () => backend.fail("stream_chat", "Network down"), "Network down"],
    ["an empty failure", () => backend.fail("stream_chat", ""), "unable"],
    ["no token", () => backend.reply("get_auth_state", { isAuthenticated: false, token: null }), AUTH_REQUIRED],
    ["a failed refresh", () => (backend.fail("stream_chat", "401"), backend.fail("refresh_token", "refresh refused")), "refresh refused"],
  ])("%s ends the request with its text in the bubble", async (_, arrange, shown) => {
    arrange();
    const { c } = chat();
    await listening();
    await send(c, "hi");
    expect(c.state).toMatchObject({ busy: false, streamedText: shown });
    expect(c.state.messages.at(-1)).toMatchObject({ from: "user", content: "hi" });
    // The stream's late events are not this request's any more.
    chunk("late");
    expect(c.state.streamedText).toBe(shown);
    if (shown === "Service answered 401") expect(backend.callsOf("stream_chat")).toHaveLength(2);
  });
});

describe("the streamed reply", () => {
  const readyReply = "```json\n" + JSON.stringify({ message: "I'm ready to help you prepare.", status: "ready", choices: [], context: " Senior engineer at Acme " }) + "\n```";
  it.each<[string, string[], unknown, object]>([
    [
      "a ready reply in a json fence",
      [readyReply.slice(0, 20), readyReply.slice(20)],
      { success: true },
      { content: "Senior engineer at Acme\n\nI'm ready to help you prepare.", choices: [], pendingContext: " Senior engineer at Acme " },
    ],
    ["a question with choices", ['{"message":"Do you have the posting?","status":"needs_input","choices":["I have the job posting",2,"I don\'t have it"]}'], { success: true }, { content: "Do you have the posting?", choices: ["I have the job posting", "I don't have it"], pendingContext: null }],
    ["plain text", ["Tell me ", "about the role."], { success: true }, { content: "Tell me about the role.", choices: [], pendingContext: null }],
  ])("%s becomes an assistant message", async (_, parts, endPayload, want) => {
    const { c } = chat();
    await listening();
    await send(c, "hi");
    parts.forEach(chunk);
    end(endPayload);
    const s = c.state;
    const last = s.messages.at(-1)!;
    expect(last.from).toBe("assistant");
    expect(last.id).toMatch(/^context-assistant-\d+$/);
    expect({ content: last.content, choices: s.choices, pendingContext: s.pendingContext }).toEqual(want);
    expect(s).toMatchObject({ busy: false, streamedText: "" });
  });

  it.each([
    ["a reply that starts with { but is not JSON", ['{"message": "oops'], { success: true }, "not understood"],
    ["a failed end with its error", ["partial"], { success: false, error: "quota exceeded" }, "quota exceeded"],
    ["a failed end with an error object", [], { success: false, error: { status: 429 } }, '{"status":429}'],
    ["a failed end without error", [], { success: false }, "went wrong"],
  ])("%s shows in the bubble and adds no message", async (_, parts, endPayload, shown) => {
    const { c } = chat();
    await listening();
    await send(c, "hi");
    parts.forEach(chunk);
    end(endPayload);
    expect(c.state).toMatchObject({ busy: false, streamedText: shown });
    expect(c.state.messages.map((m) => m.from)).toEqual(["assistant", "user"]);
  });

  it("takes stream events only while its request runs; a choice fills the input box", async () => {
    const { c } = chat();
    await listening();
    chunk("stray");
    end({ success: true });
    expect(c.state.streamedText).toBe("");
    await send(c, "hi");
    chunk('{"message":"Which?","choices":["A","B"]}');
    end({ success: true });
    c.pickChoice("B");
    expect(c.state.inputText).toBe("B");
    end({ success: true });
    expect(c.state.messages).toHaveLength(3);
  });
});

describe("a panel rebuilt during a reply", () => {
  it("waits for the earlier stream command, takes none of its events and sends nothing until it settles", async () => {
    let settle!: () => void;
    backend.reply("stream_chat", () => new Promise<null>((r) => (settle = () => r(null))));
    const guard = new StreamGuard();
    const first = chat({ guard });
    await listening();
    first.c.setInputText("first");
    void first.c.submit();
    await vi.waitFor(() => expect(backend.callsOf("stream_chat")).toHaveLength(1));
    // The panel closes and opens again while the answer streams.
    stops.shift()!();
    const second = chat({ guard });
    await listening();
    expect(second.c.state.busy).toBe(true);
    await send(second.c, "second");
    expect(backend.callsOf("stream_chat")).toHaveLength(1);
    chunk("the first answer");
    end({ success: true });
    expect(second.c.state).toMatchObject({ streamedText: "", messages: [expect.objectContaining({ id: WELCOME_ID })] });

    settle();
    await vi.waitFor(() => expect(second.c.state.busy).toBe(false));
    expect(guard.busy).toBe(false);
    backend.reply("stream_chat", null);
    await send(second.c, "second");
    expect(backend.callsOf("stream_chat")).toHaveLength(2);
  });

  it("a guard released by a refused command frees the next chat too", async () => {
    let refuse!: () => void;
    backend.reply("stream_chat", () => new Promise((_, no) => (refuse = () => no("refused"))));
    const guard = new StreamGuard();
    const first = chat({ guard });
    first.c.setInputText("first");
    void first.c.submit();
    await vi.waitFor(() => expect(backend.callsOf("stream_chat")).toHaveLength(1));
    const second = chat({ guard });
    refuse();
    await vi.waitFor(() => expect(second.c.state.busy).toBe(false));
    expect(first.c.state.streamedText).toBe("refused");
  });
});
