// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { conversationService } from "../../api/conversations";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage, translate } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import type { ToastAction } from "../../lib/toast";
import { DISCONNECT_WAIT_MS, ListenSession } from "./listenSession";

let backend: MockBackend;
let session: ListenSession;
let toasts: Array<{ type: string; message: string; duration?: number; action?: ToastAction }>;
let events: Array<{ event: string; properties: Record<string, unknown> }>;
let source: string;
let fits: number[];

const flush = () => vi.advanceTimersByTimeAsync(0);
const emit = async (event: string, payload: unknown = null, target: string | null = null) => {
  backend.emit(event, payload, target);
  await flush();
};
const args = (command: string) => backend.callsOf(command) as Array<Record<string, unknown>>;
const tracked = (name: string) => events.filter((e) => e.event === name).map((e) => e.properties);
const pending = () => {
  let settle!: { ok: (v: unknown) => void; fail: (e: unknown) => void };
  const promise = new Promise((ok, fail) => (settle = { ok, fail }));
  return { promise, ...settle };
};
const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);
const longLine = "Tell me about a project you are proud of and why it mattered.";

function make() {
  session = new ListenSession({
    text: (ns, key, fallback) => translate("en", ns, key, fallback),
    toast: {
      success: (message, duration) => toasts.push({ type: "success", message, duration }),
      error: (message, duration) => toasts.push({ type: "error", message, duration }),
      warning: (message, duration, action) => toasts.push({ type: "warning", message, duration, action }),
      info: (message, duration) => toasts.push({ type: "info", message, duration }),
    },
    conversations: {
      createConversation: (title, type, first) => conversationService.createConversation(title, type, first),
      addMessage: (id, m) => conversationService.addMessage(id, m),
      generateTitle: async (messages) => conversationService.generateSmartTitle(messages),
    },
    audioSource: () => source,
    fitLater: (ms) => fits.push(ms),
  });
  session.start();
}

beforeAll(async () => {
  await loadLanguage("en");
});

beforeEach(async () => {
  vi.useFakeTimers({ now: T0 });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
  toasts = [];
  events = [];
  fits = [];
  source = "mic";
  setAnalyticsClient({
    capture: async (event, properties) => void events.push({ event, properties }),
    captureException: async () => {},
    reset: () => {},
  });
  backend = new MockBackend();
  backend.install("listen");
  let conversations = 0;
  let messages = 0;
  backend
    .reply("get_microphone_status", "granted")
    .reply("request_microphone_access", true)
    .reply("open_settings_pane", null)
    .reply("get_auth_state", { isAuthenticated: true, token: "tok" })
    .reply("start_realtime_session", null)
    .reply("stop_realtime_session", null)
    .reply("pause_realtime_session", null)
    .reply("resume_realtime_session", null)
    .reply("get_listen_context", { description: "", screenContext: "" })
    .reply("set_preferred_language", null)
    .reply("generate_note_from_transcript", null)
    .reply("create_note", (a: Record<string, unknown>) => ({ id: "n1", ...a }))
    .reply("close_listen_window", null)
    .reply("plugin:window|set_ignore_cursor_events", null)
    .reply("plugin:window|set_focusable", null)
    .reply("create_conversation", (a: { title: string; conversationType: string; initialMessage?: Record<string, unknown> }) => ({
      id: `c${++conversations}`,
      title: a.title,
      type: a.conversationType,
      createdAt: T0,
      updatedAt: T0,
      totalTokens: 0,
      noteIds: null,
      tags: null,
      pinned: false,
      messages: a.initialMessage ? [{ id: `m${++messages}`, conversationId: `c${conversations}`, ...a.initialMessage }] : [],
    }))
    .reply("add_message", (a: { conversationId: string; message: Record<string, unknown> }) => ({ id: `m${++messages}`, conversationId: a.conversationId, ...a.message }));
  make();
  await flush();
});

afterEach(() => {
  session.dispose();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// A session opened by this page: started, connected, with the given finals heard.
async function live(...finals: string[]) {
  const starting = session.startListening();
  await emit("realtime:connected");
  await starting;
  for (const text of finals) await emit("realtime:transcript-final", { text, isFinal: true });
}

describe("start", () => {
  it("checks the microphone, takes the token and opens the session with the audio source and no context", async () => {
    source = "system";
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
