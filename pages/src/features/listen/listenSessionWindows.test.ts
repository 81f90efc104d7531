// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { DISCONNECT_WAIT_MS } from "./listenSession";
import { backend, session, toasts, flush, emit, args, tracked, T0, longLine, live } from "./listenSession.testkit";

describe("translation", () => {
  const sent = () => args("set_preferred_language").map((a) => a.language);

  it("a chosen language turns translation on and says so with its name", async () => {
    await emit("listenrail:translate-action", { type: "select", language: "de" }, "listen");
    expect(sent()).toEqual(["de"]);
    expect(session.state).toMatchObject({ translationEnabled: true, translateTargetLanguage: "de" });
    expect(toasts).toEqual([{ type: "success", message: "Translation ON (Deutsch)", duration: undefined }]);
    expect(tracked("listen.translation_toggled")).toEqual([{ enabled: true, language: "de" }]);
  });

  it("a refused language keeps translation mode and shows an error", async () => {
    backend.fail("set_preferred_language", "no session");
    await emit("listenrail:translate-action", { type: "select", language: "es" }, "listen");
    expect(session.state).toMatchObject({ translationEnabled: true, translateTargetLanguage: "es" });
    expect(toasts).toEqual([{ type: "error", message: "Translation could not be applied", duration: undefined }]);
  });

  it("disable sends auto, then turns translation off", async () => {
    await emit("listenrail:translate-action", { type: "select", language: "es" }, "listen");
    await emit("listenrail:translate-action", { type: "disable" }, "listen");
    expect(sent()).toEqual(["es", "auto"]);
    expect(session.state).toMatchObject({ translationEnabled: false, translateTargetLanguage: null });
    expect(toasts.at(-1)).toEqual({ type: "success", message: "Translation OFF", duration: undefined });
    expect(tracked("listen.translation_toggled").at(-1)).toEqual({ enabled: false });
  });

  it("a refused disable changes nothing", async () => {
    await emit("listenrail:translate-action", { type: "select", language: "es" }, "listen");
    backend.fail("set_preferred_language", "no session");
    await session.disableTranslation();
    expect(session.state).toMatchObject({ translationEnabled: true, translateTargetLanguage: "es" });
    expect(toasts.at(-1)).toEqual({ type: "error", message: "Translation could not be turned off", duration: undefined });
  });

  it.each([
    ["a language outside the list", { type: "select", language: "xx" }],
    ["a language that is not a text", { type: "select", language: 3 }],
    ["no language", { type: "select" }],
    ["another type", { type: "toggle", language: "en" }],
    ["nothing", null],
  ])("%s is ignored", async (_name, action) => {
    await emit("listenrail:translate-action", action, "listen");
    expect(sent()).toEqual([]);
    expect(session.state.translationEnabled).toBe(false);
  });

  it("a language chosen before the session is sent again when it starts", async () => {
    await emit("listenrail:translate-action", { type: "select", language: "ja" }, "listen");
    await live();
    expect(sent()).toEqual(["ja", "ja"]);
  });

  it("the rail hears the state at load and on every change", async () => {
    const railStates = () => (backend.callsOf("plugin:event|emit_to") as Array<{ event: string; payload: unknown }>).filter((c) => c.event === "listen:rail-state").map((c) => c.payload);
    expect(railStates()).toEqual([{ isListening: false, translationEnabled: false, translateTargetLanguage: null }]);
    await emit("listenrail:translate-action", { type: "select", language: "en" }, "listen");
    await live();
    expect(railStates().slice(1)).toEqual([
      { isListening: false, translationEnabled: true, translateTargetLanguage: "en" },
      { isListening: true, translationEnabled: true, translateTargetLanguage: "en" },
    ]);
  });
});

describe("listen conversation", () => {
  const answer = async (question: string, text: string) => {
    await emit("realtime:answer-start", { question });
    await emit("realtime:answer-end", { answer: text, question });
  };

  it("one conversation per session: the first answer makes it, the next ones join it", async () => {
    await live();
    // Two answers in a row, before the first conversation has been made.
    backend.emit("realtime:answer-start", { question: "What is Rust, really?" });
    backend.emit("realtime:answer-end", { answer: "A language.", question: "What is Rust, really?" });
    backend.emit("realtime:answer-end", { answer: "Fast.", question: "Is it fast?" });
    await vi.advanceTimersByTimeAsync(10);
    expect(args("create_conversation")).toEqual([
      {
        title: "What is Rust really",
        conversationType: "listen",
        initialMessage: { role: "user", content: "What is Rust, really?", type: "audio", timestamp: T0, tokensUsed: null, audioUrl: null, imageUrl: null, model: null },
      },
    ]);
    expect(args("add_message").map((a) => [a.conversationId, (a.message as { role: string; content: string; timestamp: number }).content])).toEqual([
      ["c1", "A language."],
      ["c1", "Is it fast?"],
      ["c1", "Fast."],
    ]);
    expect((args("add_message")[0].message as { timestamp: number; role: string }).timestamp).toBe(T0 + 1);
    expect(session.state.listenConversationId).toBe("c1");

    await emit("realtime:disconnected");
    await live();
    await answer("Next session?", "Yes.");
    expect(args("create_conversation")).toHaveLength(2);
    expect(session.state.listenConversationId).toBe("c2");
  });

  it("a failed write is dropped and the next answer still gets stored", async () => {
    await live();
    backend.fail("create_conversation", "db locked");
    await answer("First?", "One.");
    backend.reply("create_conversation", { id: "c9", title: "t", type: "listen", createdAt: 0, updatedAt: 0, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] });
    await answer("Second?", "Two.");
    expect(session.state.listenConversationId).toBe("c9");
  });
});

describe("the rail's context panel and the window", () => {
  const ops = () => backend.calls.filter((c) => c.command === "plugin:window|set_ignore_cursor_events" || c.command === "plugin:window|set_focusable").map((c) => [c.command.slice(14), c.args]);

  it("while the panel is open clicks pass through and the window takes no focus; closing reverses it and reads the context again", async () => {
    expect(args("get_listen_context")).toHaveLength(1);
    await emit("listenrail:context-visibility", { visible: true }, "listen");
    expect(session.state.railContextVisible).toBe(true);
    expect(ops()).toEqual([
      ["set_ignore_cursor_events", { ignore: true }],
      ["set_focusable", { focusable: false }],
    ]);
    backend.reply("get_listen_context", { description: "  ", screenContext: "A slide about queues" });
    await emit("listenrail:context-visibility", { visible: false }, "listen");
    expect(ops().slice(2)).toEqual([
      ["set_ignore_cursor_events", { ignore: false }],
      ["set_focusable", { focusable: true }],
    ]);
    expect(args("get_listen_context")).toHaveLength(2);
    expect(session.state).toMatchObject({ railContextVisible: false, hasContext: true });
  });

  it("a failed context read counts as no context", async () => {
    backend.reply("get_listen_context", { description: "Interview at ACME" });
    await emit("listenrail:context-visibility", { visible: true }, "listen");
    await emit("listenrail:context-visibility", { visible: false }, "listen");
    expect(session.state.hasContext).toBe(true);
    backend.fail("get_listen_context", "poisoned lock: another task failed inside");
    await emit("listenrail:context-visibility", { visible: true }, "listen");
    await emit("listenrail:context-visibility", { visible: false }, "listen");
    expect(session.state.hasContext).toBe(false);
  });

  it("a close request closes the window and leaves the session running", async () => {
    await live();
    await emit("listen:close-requested", null, "listen");
    expect(args("close_listen_window")).toHaveLength(1);
    expect(args("stop_realtime_session")).toEqual([]);
    expect(session.state.isListening).toBe(true);
  });

  it("after dispose no event reaches the page", async () => {
    session.dispose();
    await flush();
    expect(backend.listenerCount("realtime:connected")).toBe(0);
  });
});

describe("sign-out", () => {
  const answers = () => backend.calls.filter((c) => c.command === "plugin:event|emit" && (c.args as { event: string }).event === "listen:ready-for-sign-out");

  it("stops a running session and answers once its note has taken the token", async () => {
    await live(longLine);
    await emit("listen:stop-for-sign-out", null, "listen");
    expect(args("stop_realtime_session")).toHaveLength(1);
    expect(session.state.isListening).toBe(false);
    expect(answers()).toHaveLength(0);
    const tokenReads = args("get_auth_state").length;
    await emit("realtime:disconnected");
    expect(args("get_auth_state")).toHaveLength(tokenReads + 1);
    expect(answers()).toHaveLength(1);
    expect(args("generate_note_from_transcript")).toEqual([expect.objectContaining({ token: "tok" })]);
  });

  it("answers after its own wait when the disconnect never comes", async () => {
    await live(longLine);
    await emit("listen:stop-for-sign-out", null, "listen");
    await vi.advanceTimersByTimeAsync(DISCONNECT_WAIT_MS - 1);
    expect(answers()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(answers()).toHaveLength(1);
  });

  it.each([
    ["idle", async () => {}],
    ["with a transcript too short for a note", async () => void (await live("Hi."))],
  ])("answers at once when %s", async (_name, arrange) => {
    await arrange();
    await emit("listen:stop-for-sign-out", null, "listen");
    if (session.state.isListening || args("stop_realtime_session").length) await emit("realtime:disconnected");
    expect(answers()).toHaveLength(1);
  });
});
