// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { DISCONNECT_WAIT_MS } from "./listenSession";
import type { MockBackend } from "../../bridge/mockBridge";
import { backend, session, toasts, fits, flush, emit, args, tracked, pending, T0, longLine, live, setSource } from "./listenSession.testkit";

describe("start", () => {
  it("checks the microphone, takes the token and opens the session with the audio source and no context", async () => {
    setSource("system");
    await session.startListening();
    expect(backend.calls.map((c) => c.command).filter((c) => !c.startsWith("plugin:"))).toEqual(["get_listen_context", "get_microphone_status", "get_auth_state", "start_realtime_session"]);
    expect(args("start_realtime_session")).toEqual([{ token: "tok", audioSource: "system" }]);
    expect(session.state).toMatchObject({ isListening: true, isStarting: false, sessionStartedAt: T0, elapsedSeconds: 0 });
    expect(tracked("listen.session_started")).toEqual([{ audioSource: "system" }]);
    expect(toasts).toEqual([]);
  });

  it.each([
    ["not-determined asks for access and goes on", (b: MockBackend) => b.reply("get_microphone_status", "not-determined"), 1],
    ["a refused request still goes on", (b: MockBackend) => b.reply("get_microphone_status", "not-determined").reply("request_microphone_access", false), 1],
    ["a failed check is logged and goes on", (b: MockBackend) => b.fail("get_microphone_status", "boom").fail("request_microphone_access", "boom"), 1],
  ])("microphone permission: %s", async (_name, setup, starts) => {
    setup(backend);
    await session.startListening();
    expect(args("start_realtime_session")).toHaveLength(starts);
    expect(session.state.isListening).toBe(true);
  });

  it("a denied microphone ends the start with a 9 s warning whose action opens the settings", async () => {
    backend.reply("get_microphone_status", "denied");
    await session.startListening();
    expect(args("start_realtime_session")).toEqual([]);
    expect(toasts).toMatchObject([{ type: "warning", duration: 9000, message: expect.stringContaining("Microphone access is required") }]);
    expect(toasts[0].action?.label).toBe("Open Settings");
    toasts[0].action!.onClick();
    await flush();
    expect(args("open_settings_pane")).toEqual([{ kind: "microphone" }]);
    expect(tracked("listen.session_start_failed")).toEqual([{ stage: "mic_permission", audioSource: "mic" }]);
    expect(session.state).toMatchObject({ isListening: false, isStarting: false });
  });

  it.each([
    ["no token", (b: MockBackend) => b.reply("get_auth_state", { isAuthenticated: false, token: null }), "You need to be signed in before using Listen."],
    ["an auth failure", (b: MockBackend) => b.fail("get_auth_state", "Not authenticated"), "You need to be signed in before using Listen."],
    ["another unexpected failure", (b: MockBackend) => b.fail("get_auth_state", "disk on fire"), "Failed to start Listen. Please try again."],
    ["system audio", (b: MockBackend) => b.fail("start_realtime_session", "system_audio_start_failed"), "System audio couldn't start. Check permissions then retry."],
    ["the microphone", (b: MockBackend) => b.fail("start_realtime_session", "mic_capture_start_failed"), "Couldn't start the microphone. Check permissions then retry."],
    ["any other start failure", (b: MockBackend) => b.fail("start_realtime_session", "secret refused"), "Failed to start Listen."],
  ])("%s: an error toast and the page stays idle", async (_name, setup, message) => {
    setup(backend);
    await session.startListening();
    expect(toasts).toEqual([{ type: "error", message, duration: undefined }]);
    expect(session.state).toMatchObject({ isListening: false, isStarting: false });
    expect(tracked("listen.session_started")).toEqual([]);
  });

  it("a failed session start is counted with its stage", async () => {
    backend.fail("start_realtime_session", "secret refused");
    await session.startListening();
    expect(tracked("listen.session_start_failed")).toEqual([{ stage: "start_session", audioSource: "mic" }]);
  });

  it("a second Start while starting is ignored", async () => {
    const answer = pending();
    backend.reply("start_realtime_session", () => answer.promise);
    const first = session.startListening();
    await flush();
    expect(session.state.isStarting).toBe(true);
    await session.startListening();
    answer.ok(null);
    await first;
    expect(args("get_microphone_status")).toHaveLength(1);
    expect(args("start_realtime_session")).toHaveLength(1);
  });

  it("a Start while listening is ignored", async () => {
    await live();
    await session.startListening();
    expect(args("start_realtime_session")).toHaveLength(1);
  });
});

describe("live events", () => {
  it("connected clears the last session's words and its conversation", async () => {
    await live("first words");
    await emit("realtime:question-promoted", { question: "Why?", priority: 1 });
    await emit("realtime:disconnected");
    await emit("realtime:connected");
    expect(session.state).toMatchObject({ isListening: true, transcript: [], currentQuestion: "", currentAnswer: "", listenConversationId: null });
  });

  it("a question streams into an answer; the height is fitted after each step", async () => {
    await live("Hello there");
    expect(session.state.transcript).toMatchObject([{ text: "Hello there", source: "user", timestamp: T0 }]);
    await emit("realtime:question-promoted", { question: "What is Rust?", priority: 2 });
    expect(session.state).toMatchObject({ currentQuestion: "What is Rust?", currentAnswer: "" });
    await emit("realtime:answer-start", { question: "What is Rust?" });
    await emit("realtime:answer-chunk", { accumulated: "A systems", question: "What is Rust?" });
    expect(session.state).toMatchObject({ isAnswering: true, currentAnswer: "A systems" });
    await emit("realtime:answer-end", { answer: "A systems language.", question: "What is Rust?" });
    expect(session.state).toMatchObject({ isAnswering: false, currentAnswer: "A systems language." });
    expect(fits).toEqual([100, 100, 50, 100]);
  });

  it("an empty answer at the end stores nothing and keeps the streamed text", async () => {
    await live();
    await emit("realtime:answer-start", { question: "Q?" });
    await emit("realtime:answer-chunk", { accumulated: "partial" });
    await emit("realtime:answer-end", { answer: "  ", question: "Q?" });
    expect(session.state).toMatchObject({ isAnswering: false, currentAnswer: "partial" });
    expect(args("create_conversation")).toEqual([]);
  });

  it.each([
    ["a network error", "fetch failed: ECONNREFUSED", "Unable to connect right now. Check your internet connection."],
    ["another error", "model exploded", "An error occurred during the response."],
    ["no text", null, "An error occurred during the response."],
  ])("an answer error shows its text: %s", async (_name, payload, text) => {
    await live();
    await emit("realtime:answer-start", { question: "Q?" });
    await emit("realtime:answer-error", payload);
    expect(session.state).toMatchObject({ isAnswering: false, currentAnswer: text });
  });

  it("an interrupted answer stops answering and keeps its text", async () => {
    await live();
    await emit("realtime:answer-start", { question: "Q?" });
    await emit("realtime:answer-chunk", { accumulated: "so far" });
    await emit("realtime:answer-interrupted");
    expect(session.state).toMatchObject({ isAnswering: false, currentAnswer: "so far" });
  });

  it.each([
    ["realtime:transcript-final", { isFinal: true }],
    ["realtime:transcript-final", { text: 42 }],
    ["realtime:transcript-final", { text: "   " }],
    ["realtime:question-promoted", { priority: 1 }],
    ["realtime:answer-start", null],
    ["realtime:answer-chunk", { question: "Q?" }],
    ["realtime:answer-end", { question: "Q?" }],
  ])("%s lacking its text changes nothing (%j)", async (event, payload) => {
    await live("kept");
    await emit("realtime:question-promoted", { question: "Kept?" });
    await emit("realtime:answer-start", { question: "Kept?" });
    await emit("realtime:answer-chunk", { accumulated: "kept answer" });
    const before = session.state;
    await emit(event, payload);
    expect(session.state).toEqual(before);
  });

  it("the level is smoothed, clamped to 0..1, and anything but a finite number is ignored", async () => {
    await emit("realtime:mic-level", 1);
    expect(session.state.micLevel).toBe(0);
    await live();
    await emit("realtime:mic-level", 0.5);
    expect(session.state.micLevel).toBeCloseTo(0.35);
    await emit("realtime:mic-level", 7);
    expect(session.state.micLevel).toBeCloseTo(0.35 * 0.3 + 0.7);
    const before = session.state.micLevel;
    for (const bad of [Number.NaN, Number.POSITIVE_INFINITY, "0.9", null]) await emit("realtime:mic-level", bad);
    expect(session.state.micLevel).toBe(before);
    await emit("realtime:mic-level", -3);
    expect(session.state.micLevel).toBeCloseTo(before * 0.3);
  });

  it("pause and resume go through the back end; a paused session ignores the level", async () => {
    await live();
    await session.togglePause();
    expect(args("pause_realtime_session")).toHaveLength(1);
    expect(session.state.isPaused).toBe(true);
    await emit("realtime:mic-level", 1);
    expect(session.state.micLevel).toBe(0);
    await session.togglePause();
    expect(args("resume_realtime_session")).toHaveLength(1);
    expect(session.state.isPaused).toBe(false);
  });

  it("a failed pause changes nothing; a disconnect ends the pause", async () => {
    await live();
    backend.fail("pause_realtime_session", "no session");
    await session.togglePause();
    expect(session.state.isPaused).toBe(false);
    backend.reply("pause_realtime_session", null);
    await session.togglePause();
    await emit("realtime:disconnected");
    expect(session.state).toMatchObject({ isPaused: false, isListening: false });
  });

  it.each([
    ["realtime:mic-no-signal", "warning", "No microphone audio detected yet."],
    ["realtime:mic-capture-failed", "error", "Microphone capture stopped unexpectedly."],
    ["realtime:system-audio-no-signal", "warning", "No system audio detected yet."],
    ["realtime:system-audio-capture-died", "error", "System audio capture stopped unexpectedly."],
  ])("%s shows a 9 s %s toast", async (event, type, text) => {
    await emit(event);
    expect(toasts).toEqual([{ type, message: expect.stringContaining(text), duration: 9000 }]);
  });

  it("the elapsed time counts whole seconds while listening", async () => {
    await live();
    await vi.advanceTimersByTimeAsync(61_500);
    expect(session.state.elapsedSeconds).toBe(61);
  });
});

describe("session end", () => {
  const transcript = `USER: ${longLine}`;

  it("Stop at 75 s, then the disconnect: a note from the transcript with 75 s and the start time", async () => {
    await live(longLine);
    await vi.advanceTimersByTimeAsync(75_400);
    session.stopListening();
    expect(session.state.isListening).toBe(false);
    await vi.advanceTimersByTimeAsync(900);
    await emit("realtime:disconnected");
    expect(args("generate_note_from_transcript")).toEqual([{ transcript, token: "tok", durationSec: 75, sessionStartedAt: T0 }]);
    expect(args("create_note")).toEqual([]);
    expect(tracked("listen.session_stopped")).toEqual([{ durationSec: 75, hadTranscript: true }]);
    expect(tracked("notes.created_auto")).toEqual([{ transcriptLength: transcript.length }]);
    expect(session.state).toMatchObject({ sessionStartedAt: null, elapsedSeconds: 0 });
  });

  it("a session that ends by itself at 75 s yields the same request", async () => {
    await live(longLine);
    await vi.advanceTimersByTimeAsync(75_000);
    await emit("realtime:disconnected");
    expect(args("generate_note_from_transcript")).toEqual([{ transcript, token: "tok", durationSec: 75, sessionStartedAt: T0 }]);
  });

  it.each([
    ["generation failed", (b: MockBackend) => b.fail("generate_note_from_transcript", "Note generation request failed: 500"), 1],
    ["no token", (b: MockBackend) => b.reply("get_auth_state", { isAuthenticated: false, token: null }), 0],
    ["the token unreadable", (b: MockBackend) => b.fail("get_auth_state", "keyring locked"), 0],
  ])("%s: the transcript is kept in a note marked as failed", async (_name, setup, generations) => {
    await live(longLine, "<b>bold</b> & more");
    await vi.advanceTimersByTimeAsync(30_000);
    setup(backend);
    await emit("realtime:disconnected");
    expect(args("generate_note_from_transcript")).toHaveLength(generations);
    const text = `${transcript}\nUSER: <b>bold</b> & more`;
    expect(args("create_note")).toEqual([
      {
        title: "Raw transcript",
        content: `<p>${transcript}</p><p>USER: &lt;b&gt;bold&lt;/b&gt; &amp; more</p>`,
        noteType: "automatic",
        status: "error",
        transcript: text,
        duration: 30,
        createdAt: T0,
      },
    ]);
    expect(toasts).toEqual([{ type: "warning", message: "Note created with transcript - AI generation error", duration: undefined, action: undefined }]);
  });

  it("a failed fallback note shows nothing", async () => {
    await live(longLine);
    backend.fail("generate_note_from_transcript", "boom").fail("create_note", "disk full");
    await emit("realtime:disconnected");
    expect(args("create_note")).toHaveLength(1);
    expect(toasts).toEqual([]);
  });

  it("under 40 characters there is no note either way", async () => {
    await live("Short words only, not enough."); // 35 characters with "USER: "
    backend.fail("generate_note_from_transcript", "boom");
    await emit("realtime:disconnected");
    expect(args("generate_note_from_transcript")).toEqual([]);
    expect(args("create_note")).toEqual([]);
    expect(tracked("listen.session_stopped")).toEqual([{ durationSec: 0, hadTranscript: true }]);
  });

  it("no disconnect within 8 s of Stop: the end steps run anyway, once", async () => {
    await live(longLine);
    await vi.advanceTimersByTimeAsync(12_000);
    session.stopListening();
    await vi.advanceTimersByTimeAsync(DISCONNECT_WAIT_MS - 1);
    expect(args("generate_note_from_transcript")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(args("generate_note_from_transcript")).toEqual([{ transcript, token: "tok", durationSec: 12, sessionStartedAt: T0 }]);
    await emit("realtime:disconnected");
    await vi.advanceTimersByTimeAsync(DISCONNECT_WAIT_MS);
    expect(args("generate_note_from_transcript")).toHaveLength(1);
    expect(tracked("listen.session_stopped")).toHaveLength(1);
  });

  it("a disconnect within the wait ends the session once, and the wait runs out with nothing", async () => {
    await live(longLine);
    session.stopListening();
    await vi.advanceTimersByTimeAsync(4000);
    await emit("realtime:disconnected");
    await vi.advanceTimersByTimeAsync(DISCONNECT_WAIT_MS);
    expect(args("generate_note_from_transcript")).toHaveLength(1);
  });

  it("an old session's late disconnect does not end the next session", async () => {
    await live(longLine);
    session.stopListening();
    await vi.advanceTimersByTimeAsync(DISCONNECT_WAIT_MS);
    await live(longLine);
    await emit("realtime:disconnected");
    // The back end drops an old disconnect once a newer session opened, so this one is the new session's.
    expect(args("generate_note_from_transcript")).toHaveLength(2);
    expect(session.state.isListening).toBe(false);
  });
});

describe("faults of the start", () => {
  it("Session already active: the page joins it without a start time and says so", async () => {
    backend.fail("start_realtime_session", "Session already active");
    await session.startListening();
    expect(session.state).toMatchObject({ isListening: true, sessionStartedAt: null, elapsedSeconds: 0 });
    expect(toasts).toEqual([{ type: "info", message: "Listen is already active.", duration: undefined }]);
    expect(tracked("listen.session_start_failed")).toEqual([]);
    await emit("realtime:transcript-final", { text: longLine });
    await vi.advanceTimersByTimeAsync(5000);
    expect(session.state.elapsedSeconds).toBe(0);
    session.stopListening();
    expect(args("stop_realtime_session")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(DISCONNECT_WAIT_MS);
    expect(args("generate_note_from_transcript")).toEqual([{ transcript, token: "tok" }]);
  });

  const transcript = `USER: ${longLine}`;

  it("a joined session stopped before its connect is not taken for the new one, and keeps its transcript", async () => {
    backend.fail("start_realtime_session", "Session already active");
    await session.startListening();
    await emit("realtime:transcript-final", { text: longLine });
    session.stopListening();
    await emit("realtime:connected");
    expect(session.state).toMatchObject({ isListening: true, sessionStartedAt: T0 });
    await vi.advanceTimersByTimeAsync(DISCONNECT_WAIT_MS);
    // The joined session's end ran once, by the wait; the new session goes on.
    expect(tracked("listen.session_stopped")).toHaveLength(1);
    expect(session.state.isListening).toBe(true);
    expect(args("generate_note_from_transcript")).toEqual([{ transcript, token: "tok" }]);
  });

  it("a joined session learns its start time from its connect", async () => {
    backend.fail("start_realtime_session", "Session already active");
    await session.startListening();
    await vi.advanceTimersByTimeAsync(1000);
    await emit("realtime:connected");
    expect(session.state.sessionStartedAt).toBe(T0 + 1000);
  });

  it.each([
    ["Stop", () => session.stopListening()],
    ["a disconnect", () => backend.emit("realtime:disconnected")],
  ])("a start that succeeds after %s never listens again and stops the session again", async (_name, overtake) => {
    const answer = pending();
    backend.reply("start_realtime_session", () => answer.promise);
    const starting = session.startListening();
    await emit("realtime:connected");
    expect(session.state.isListening).toBe(true);
    overtake();
    await flush();
    const stopsBefore = args("stop_realtime_session").length;
    answer.ok(null);
    await starting;
    expect(session.state).toMatchObject({ isListening: false, isStarting: false });
    expect(args("stop_realtime_session")).toHaveLength(stopsBefore + 1);
    expect(tracked("listen.session_started")).toEqual([]);
  });

  it("a start that fails after a disconnect shows no toast", async () => {
    const answer = pending();
    backend.reply("start_realtime_session", () => answer.promise);
    const starting = session.startListening();
    await emit("realtime:connected");
    await emit("realtime:disconnected");
    answer.fail("mic_capture_start_failed");
    await starting;
    expect(toasts).toEqual([]);
    expect(session.state.isListening).toBe(false);
  });

  it("a start answered before its connect opens one session", async () => {
    await session.startListening();
    await vi.advanceTimersByTimeAsync(2000);
    await emit("realtime:connected");
    expect(session.state).toMatchObject({ isListening: true, sessionStartedAt: T0 });
  });
});
