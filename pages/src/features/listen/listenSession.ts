// The Listen page's live session: start, pause and stop, the events of the back end, the end of a
// session with its note, translation and the rail's context panel. The view renders `state` and calls
// the actions; everything here runs on the page's one event loop.
import type { ConversationRecord, MessageRecord } from "../../api/conversations";
import { authApi } from "../../api/auth";
import { listenAnswerErrorText, listenStartErrorText, rejectionText } from "../../api/errors";
import { notesApi } from "../../api/notes";
import { pageEvents, type TranslateAction } from "../../api/pageEvents";
import { permissionsApi } from "../../api/permissions";
import { realtimeApi } from "../../api/realtime";
import { currentWindow, windowApi } from "../../api/windows";
import { subscribe, type UnlistenFn } from "../../api/core";
import { makeTranscriptEntry, transcriptText, type TranscriptEntry } from "../../components/transcript/transcript";
import { languageNames } from "../../i18n/translate";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";
import type { ToastAction } from "../../lib/toast";

export interface ListenState {
  isListening: boolean;
  isStarting: boolean;
  isPaused: boolean;
  isAnswering: boolean;
  currentQuestion: string;
  currentAnswer: string;
  transcript: TranscriptEntry[];
  // Null while listening when the page joined a session it did not open.
  sessionStartedAt: number | null;
  elapsedSeconds: number;
  micLevel: number;
  translationEnabled: boolean;
  translateTargetLanguage: string | null;
  listenConversationId: string | null;
  hasContext: boolean;
  railContextVisible: boolean;
  debugMetrics: unknown;
}

export const initialListenState: ListenState = {
  isListening: false,
  isStarting: false,
  isPaused: false,
  isAnswering: false,
  currentQuestion: "",
  currentAnswer: "",
  transcript: [],
  sessionStartedAt: null,
  elapsedSeconds: 0,
  micLevel: 0,
  translationEnabled: false,
  translateTargetLanguage: null,
  listenConversationId: null,
  hasContext: false,
  railContextVisible: false,
  debugMetrics: null,
};

type Message = Omit<MessageRecord, "id">;

export interface ListenDeps {
  text(namespace: string, key: string, fallback: string): string;
  toast: {
    success(message: string, duration?: number): void;
    error(message: string, duration?: number): void;
    warning(message: string, duration?: number, action?: ToastAction): void;
    info(message: string, duration?: number): void;
  };
  conversations: {
    createConversation(title: string, type: string, firstMessage?: Message): Promise<ConversationRecord | null>;
    addMessage(conversationId: string, message: Message): Promise<MessageRecord | null>;
    generateTitle(messages: Array<{ role: string; content: string }>): Promise<string>;
  };
  // The source a session starts with: the override when there is one, else the stored one.
  audioSource(): string;
  // Asks for a height fit after an event that changed the content.
  fitLater?(delayMs: number): void;
}

const CAPTURE_TOAST_MS = 9000;
// The back end gives its close frame 5 s; after that the session is over whether or not its
// disconnect reaches the page.
export const DISCONNECT_WAIT_MS = 8000;
// The back end makes no note of a shorter transcript.
export const MIN_NOTE_CHARS = 40;
const AUTH_WORDS = ["unauthorized", "auth", "not authenticated", "forbidden", "permission denied"];

// One session as the page saw it, from entering listening to its end steps.
interface Run {
  startedAt: number | null;
  // The start attempt during which the page entered it, if any.
  attempt: number | null;
  stopped: boolean;
  // The elapsed seconds at Stop; null when the start time is unknown.
  stoppedElapsed: number | null;
  ended: boolean;
  fallback: ReturnType<typeof setTimeout> | null;
  // What it heard, kept with the session: a newer session clears the page's list before this
  // one's end steps may have run.
  transcript: TranscriptEntry[];
  // The conversation writes of this session, one after another, and its conversation once made.
  writes: Promise<void>;
  conversationId: string | null;
  // Sign-out waiting for the end steps to take the token.
  tokenTaken: Array<() => void>;
}

const escapeHtml = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
export const transcriptHtml = (text: string) =>
  text
    .split("\n")
    .map((line) => `<p>${escapeHtml(line)}</p>`)
    .join("");

export const isLanguageCode = (code: unknown): code is string => typeof code === "string" && languageNames.some((l) => l.code === code);
export const languageName = (code: string) => languageNames.find((l) => l.code === code)?.name ?? code;
const textOf = (v: unknown): string | null => (typeof v === "string" ? v : null);

const newRun = (startedAt: number | null, attempt: number | null): Run => ({
  startedAt,
  attempt,
  stopped: false,
  stoppedElapsed: null,
  ended: false,
  fallback: null,
  transcript: [],
  writes: Promise.resolve(),
  conversationId: null,
  tokenTaken: [],
});

export class ListenSession {
  state: ListenState = initialListenState;
  private readonly subscribers = new Set<() => void>();
  private run: Run | null = null;
  private attempt = 0;
  private ticker: ReturnType<typeof setInterval> | null = null;
  private pauseBusy = false;
  private unsubscribes: Array<() => void> = [];
  private disposed = false;

  constructor(
    private readonly deps: ListenDeps,
    private readonly now: () => number = () => Date.now(),
  ) {}

  subscribe = (cb: () => void): (() => void) => {
    this.subscribers.add(cb);
    return () => this.subscribers.delete(cb);
  };

  private set(change: Partial<ListenState>): void {
    const before = this.state;
    this.state = { ...before, ...change };
    const s = this.state;
    if (s.isListening !== before.isListening || s.translationEnabled !== before.translationEnabled || s.translateTargetLanguage !== before.translateTargetLanguage)
      this.sendRailState();
    if (s.isListening && !before.isListening && s.translationEnabled && s.translateTargetLanguage)
      realtimeApi.setPreferredLanguage(s.translateTargetLanguage).catch((e) => logger.error("❌ Translation re-send failed:", {}, e));
    this.subscribers.forEach((cb) => cb());
  }

  private t(ns: string, key: string, fallback: string): string {
    return this.deps.text(ns, key, fallback);
  }

  private sendRailState(): void {
    const { isListening, translationEnabled, translateTargetLanguage } = this.state;
    pageEvents.sendListenRailState({ isListening, translationEnabled, translateTargetLanguage }).catch((e) => logger.debug("Rail state not sent", { error: String(e) }));
  }

  // Subscribes to every event the page takes, tells the rail where things stand, and reads the context.
  start(): void {
    const hear = <T>(listen: (cb: (p: T) => void) => Promise<UnlistenFn>, handler: (p: T) => void) =>
      this.unsubscribes.push(subscribe(() => listen((p) => !this.disposed && handler(p))));
    const hearBare = (listen: (cb: () => void) => Promise<UnlistenFn>, handler: () => void) =>
      this.unsubscribes.push(subscribe(() => listen(() => !this.disposed && handler())));
    hearBare(realtimeApi.onConnected, () => this.onConnected());
    hearBare(realtimeApi.onDisconnected, () => this.onDisconnected());
    hear(realtimeApi.onTranscriptFinal, (p) => this.onTranscriptFinal(p));
    hear(realtimeApi.onQuestionPromoted, (p) => this.onQuestionPromoted(p));
    hear(realtimeApi.onAnswerStart, (p) => this.onAnswerStart(p));
    hear(realtimeApi.onAnswerChunk, (p) => this.onAnswerChunk(p));
    hear(realtimeApi.onAnswerEnd, (p) => this.onAnswerEnd(p));
    hear(realtimeApi.onAnswerError, (p) => this.onAnswerError(p));
    hearBare(realtimeApi.onAnswerInterrupted, () => this.set({ isAnswering: false }));
    hear(realtimeApi.onMicLevel, (p) => this.onMicLevel(p));
    hearBare(realtimeApi.onMicNoSignal, () => this.deps.toast.warning(this.t("errors", "listen_mic_no_signal", "No microphone audio detected yet. Check that your microphone is connected and enabled, then try again."), CAPTURE_TOAST_MS));
    hearBare(realtimeApi.onMicCaptureFailed, () =>
      this.deps.toast.error(this.t("errors", "listen_mic_capture_died", "Microphone capture stopped unexpectedly. Please restart Listen — if this keeps happening, check your microphone in System Settings."), CAPTURE_TOAST_MS),
    );
    hearBare(realtimeApi.onSystemAudioNoSignal, () => this.deps.toast.warning(this.t("errors", "listen_system_audio_no_signal", "No computer audio detected yet."), CAPTURE_TOAST_MS));
    hearBare(realtimeApi.onSystemAudioCaptureDied, () => this.deps.toast.error(this.t("errors", "listen_system_audio_capture_died", "Computer audio capture stopped unexpectedly."), CAPTURE_TOAST_MS));
    hear(realtimeApi.onDebugMetrics, (p) => this.set({ debugMetrics: p }));
    hearBare(pageEvents.onListenCloseRequested, () => void this.closeWindow());
    hearBare(pageEvents.onStopForSignOut, () => void this.stopForSignOut());
    hear(pageEvents.onContextVisibility, (p) => this.onContextVisibility(p));
    hear(pageEvents.onTranslateAction, (p) => void this.onTranslateAction(p));
    this.sendRailState();
    void this.readContext();
  }

  dispose(): void {
    this.disposed = true;
    this.unsubscribes.forEach((u) => u());
    this.unsubscribes = [];
    this.stopTicker();
    if (this.run?.fallback) clearTimeout(this.run.fallback);
  }

  // ---- the session's life --------------------------------------------------------------------

  private elapsedAt(run: Run, at: number): number | null {
    return run.startedAt === null ? null : Math.max(0, Math.floor((at - run.startedAt) / 1000));
  }

  private startTicker(): void {
    this.stopTicker();
    this.ticker = setInterval(() => {
      const run = this.run;
      if (!run || !this.state.isListening) return;
      const elapsed = this.elapsedAt(run, this.now());
      if (elapsed !== null && elapsed !== this.state.elapsedSeconds) this.set({ elapsedSeconds: elapsed });
    }, 1000);
  }

  private stopTicker(): void {
    if (this.ticker) clearInterval(this.ticker);
    this.ticker = null;
  }

  private enterListening(startedAt: number | null): void {
    this.run = newRun(startedAt, this.state.isStarting ? this.attempt : null);
    this.set({ isListening: true, sessionStartedAt: startedAt, elapsedSeconds: 0 });
    this.startTicker();
  }

  private get live(): boolean {
    return this.run !== null && !this.run.ended && !this.run.stopped;
  }

  // Every connect is a new session with a conversation of its own; when the page had already joined
  // it (its start answered first, or it was joined without a start time) its start time is kept or
  // learnt now.
  private onConnected(): void {
    const clear = { transcript: [], currentQuestion: "", currentAnswer: "", listenConversationId: null };
    const run = this.run;
    if (run && this.live && this.state.isListening) {
      const startedAt = run.startedAt ?? this.now();
      this.run = newRun(startedAt, run.attempt);
      this.set(run.startedAt === null ? { ...clear, sessionStartedAt: startedAt, elapsedSeconds: 0 } : clear);
      return;
    }
    this.set(clear);
    this.enterListening(this.now());
  }

  private onDisconnected(): void {
    const run = this.run;
    if (run && !run.ended) this.endSession(run);
    else this.set({ isListening: false, isAnswering: false, isPaused: false, currentQuestion: "", currentAnswer: "" });
  }

  // The end steps, once per session: on its disconnect, or when that never came after Stop. A
  // session that a newer one replaced meanwhile leaves the page's state alone.
  private endSession(run: Run): void {
    run.ended = true;
    if (run.fallback) clearTimeout(run.fallback);
    run.fallback = null;
    const durationSec = run.stopped ? run.stoppedElapsed : this.elapsedAt(run, this.now());
    const current = this.run === run;
    if (current) {
      this.stopTicker();
      this.set({ isListening: false, isAnswering: false, isPaused: false, currentQuestion: "", currentAnswer: "" });
    }
    trackEvent("listen.session_stopped", { durationSec: durationSec ?? 0, hadTranscript: run.transcript.length > 0 });
    const taken = () => run.tokenTaken.splice(0).forEach((resolve) => resolve());
    void this.saveNote(transcriptText(run.transcript), durationSec, run.startedAt, taken);
    if (current) this.set({ sessionStartedAt: null, elapsedSeconds: 0 });
  }

  // The transcript is never lost: without a token, or when the note generation fails, it is stored
  // as it is, in a note marked as failed.
  private async saveNote(text: string, durationSec: number | null, startedAt: number | null, tokenTaken: () => void): Promise<void> {
    if ([...text.trim()].length < MIN_NOTE_CHARS) return tokenTaken();
    let token: string | null = null;
    try {
      token = (await authApi.getAuthState())?.token ?? null;
    } catch (e) {
      logger.error("❌ Auth state for the automatic note failed:", {}, e);
    }
    tokenTaken();
    if (token) {
      try {
        await notesApi.generateNoteFromTranscript(text, token, durationSec, startedAt);
        trackEvent("notes.created_auto", { transcriptLength: text.length });
        return;
      } catch (e) {
        trackEvent("notes.create_auto_failed");
        logger.error("❌ Automatic note failed:", {}, e);
      }
    }
    const note: Parameters<typeof notesApi.createNote>[0] = {
      title: this.t("notes", "raw_transcript", "Raw transcript"),
      content: transcriptHtml(text),
      noteType: "automatic",
      status: "error",
      transcript: text,
    };
    if (durationSec !== null) note.duration = durationSec;
    if (startedAt !== null) note.createdAt = startedAt;
    try {
      await notesApi.createNote(note);
      this.deps.toast.warning(this.t("toasts", "generation_fallback", "Note created with transcript - AI generation error"));
    } catch (e) {
      logger.error("❌ Transcript note failed:", {}, e);
    }
  }

  // Start button.
  async startListening(): Promise<void> {
    if (this.state.isStarting || this.state.isListening) return;
    const attempt = ++this.attempt;
    this.set({ isStarting: true });
    const audioSource = this.deps.audioSource();
    const failed = (stage: string) => trackEvent("listen.session_start_failed", { stage, audioSource });
    // Stop pressed, or the session it opened already ended, while this start waited for its answer.
    const overtaken = () => this.run !== null && this.run.attempt === attempt && !this.live;
    try {
      try {
        const status = await permissionsApi.getMicrophoneStatus();
        if (status === "denied") {
          failed("mic_permission");
          this.deps.toast.warning(
            this.t("errors", "listen_mic_permission_required", "Microphone access is required. Enable Dorv in System Settings > Privacy & Security > Microphone, then retry."),
            CAPTURE_TOAST_MS,
            {
              label: this.t("errors", "listen_mic_permission_open_settings", "Open Settings"),
              onClick: () => void permissionsApi.openSettings("microphone").catch((e) => logger.error("❌ Open settings failed:", {}, e)),
            },
          );
          return;
        }
        if (status !== "granted") await permissionsApi.requestMicrophone();
      } catch (e) {
        logger.error("❌ Microphone permission check failed:", {}, e);
      }

      const token = (await authApi.getAuthState())?.token;
      if (!token) {
        this.deps.toast.error(this.t("errors", "listen_signin_required", "You need to be signed in before using Listen."));
        return;
      }

      try {
        await realtimeApi.startSession(token, undefined, audioSource);
      } catch (e) {
        if (overtaken()) return;
        // A session this page did not open (a reload mid-session, another opening): it is joined,
        // with its start time unknown.
        if (rejectionText(e) === "Session already active") {
          if (!this.state.isListening) this.enterListening(null);
          this.deps.toast.info(this.t("errors", "listen_already_active", "Listen is already active."));
          return;
        }
        failed("start_session");
        this.deps.toast.error(listenStartErrorText(e));
        return;
      }
      if (overtaken()) {
        await realtimeApi.stopSession().catch((e) => logger.debug("Stop after an overtaken start failed", { error: String(e) }));
        return;
      }
      if (!this.state.isListening) this.enterListening(this.now());
      trackEvent("listen.session_started", { audioSource });
    } catch (e) {
      const message = rejectionText(e).toLowerCase();
      const auth = AUTH_WORDS.some((w) => message.includes(w));
      this.deps.toast.error(
        auth ? this.t("errors", "listen_signin_required", "You need to be signed in before using Listen.") : this.t("errors", "listen_start_generic_failure", "Failed to start Listen. Please try again."),
      );
    } finally {
      this.set({ isStarting: false });
    }
  }

  // Sign-out asks first: a running session is stopped as Stop does, and the answer waits until its
  // note has taken the token that sign-out is about to clear (the note's request carries it).
  private async stopForSignOut(): Promise<void> {
    const run = this.run;
    if (run && !run.ended && (run.stopped || this.state.isListening)) {
      const taken = new Promise<void>((resolve) => run.tokenTaken.push(resolve));
      if (!run.stopped) this.stopListening();
      await taken;
    }
    await pageEvents.sendReadyForSignOut().catch((e) => logger.debug("Sign-out answer not sent", { error: String(e) }));
  }

  // Stop button: the session ends with its disconnect, or after DISCONNECT_WAIT_MS without one.
  stopListening(): void {
    const run = this.run;
    if (!this.state.isListening || !run || run.ended) return;
    run.stopped = true;
    run.stoppedElapsed = this.elapsedAt(run, this.now());
    this.stopTicker();
    if (run.stoppedElapsed !== null) this.set({ isListening: false, elapsedSeconds: run.stoppedElapsed });
    else this.set({ isListening: false });
    run.fallback = setTimeout(() => {
      run.fallback = null;
      if (!run.ended && !this.disposed) this.endSession(run);
    }, DISCONNECT_WAIT_MS);
    realtimeApi.stopSession().catch((e) => logger.debug("Stop failed", { error: String(e) }));
  }

  async togglePause(): Promise<void> {
    if (!this.state.isListening || this.pauseBusy) return;
    this.pauseBusy = true;
    const paused = this.state.isPaused;
    try {
      await (paused ? realtimeApi.resume() : realtimeApi.pause());
      this.set({ isPaused: !paused });
    } catch (e) {
      logger.error(paused ? "❌ Resume failed:" : "❌ Pause failed:", {}, e);
    } finally {
      this.pauseBusy = false;
    }
  }

  // ---- live events ---------------------------------------------------------------------------

  private onTranscriptFinal(p: { text?: unknown } | null): void {
    const text = textOf(p?.text);
    if (text === null || !text.trim()) return;
    const entry = makeTranscriptEntry(text, this.now());
    this.run?.transcript.push(entry);
    this.set({ transcript: [...this.state.transcript, entry] });
    this.deps.fitLater?.(100);
  }

  private onQuestionPromoted(p: { question?: unknown } | null): void {
    const question = textOf(p?.question);
    if (!question) return;
    this.set({ currentQuestion: question, currentAnswer: "" });
  }

  private onAnswerStart(p: { question?: unknown } | null): void {
    const question = textOf(p?.question);
    if (question === null) return;
    this.set({ currentQuestion: question, currentAnswer: "", isAnswering: true });
    this.deps.fitLater?.(100);
  }

  private onAnswerChunk(p: { accumulated?: unknown } | null): void {
    const accumulated = textOf(p?.accumulated);
    if (accumulated === null) return;
    this.set({ currentAnswer: accumulated });
    this.deps.fitLater?.(50);
  }

  private onAnswerEnd(p: { answer?: unknown; question?: unknown } | null): void {
    const answer = textOf(p?.answer);
    if (answer === null) return;
    if (answer.trim()) {
      this.set({ currentAnswer: answer, isAnswering: false });
      const question = textOf(p?.question) || this.state.currentQuestion;
      this.storeExchange(question, answer);
    } else this.set({ isAnswering: false });
    this.deps.fitLater?.(100);
  }

  private onAnswerError(p: unknown): void {
    this.set({ currentAnswer: listenAnswerErrorText(p), isAnswering: false });
  }

  private onMicLevel(level: unknown): void {
    if (typeof level !== "number" || !Number.isFinite(level)) return;
    if (!this.state.isListening || this.state.isPaused) return;
    const clamped = Math.min(1, Math.max(0, level));
    this.set({ micLevel: this.state.micLevel * 0.3 + clamped * 0.7 });
  }

  // Every answered question goes into the session's one listen conversation; the writes of a session
  // run in order, so a second answer never opens a second conversation.
  private storeExchange(question: string, answer: string): void {
    const run = this.run;
    if (!run) return;
    const t = this.now();
    const asked: Message = { role: "user", content: question, timestamp: t, type: "audio" };
    const answered: Message = { role: "assistant", content: answer, timestamp: t + 1, type: "audio" };
    const { conversations } = this.deps;
    run.writes = run.writes
      .then(async () => {
        if (run.conversationId) {
          await conversations.addMessage(run.conversationId, asked);
          await conversations.addMessage(run.conversationId, answered);
          return;
        }
        const title = await conversations.generateTitle([asked]);
        const created = await conversations.createConversation(title, "listen", asked);
        if (!created) return;
        run.conversationId = created.id;
        if (this.run === run) this.set({ listenConversationId: created.id });
        await conversations.addMessage(created.id, answered);
      })
      .catch((e) => logger.error("❌ Listen conversation write failed:", {}, e));
  }

  // ---- translation ---------------------------------------------------------------------------

  private async onTranslateAction(action: TranslateAction | null): Promise<void> {
    if (action?.type === "disable") return this.disableTranslation();
    if (action?.type === "select" && isLanguageCode(action.language)) return this.selectTranslation(action.language);
  }

  private async selectTranslation(language: string): Promise<void> {
    this.set({ translateTargetLanguage: language, translationEnabled: true });
    try {
      await realtimeApi.setPreferredLanguage(language);
      trackEvent("listen.translation_toggled", { enabled: true, language });
      this.deps.toast.success(`${this.t("listen", "translation_on", "Translation ON")} (${languageName(language)})`);
    } catch (e) {
      logger.error("❌ Translation failed:", {}, e);
      this.deps.toast.error(this.t("listen", "translation_apply_failed", "Translation could not be applied"));
    }
  }

  async disableTranslation(): Promise<void> {
    try {
      await realtimeApi.setPreferredLanguage("auto");
    } catch (e) {
      logger.error("❌ Translation off failed:", {}, e);
      this.deps.toast.error(this.t("listen", "translation_disable_failed", "Translation could not be turned off"));
      return;
    }
    this.set({ translationEnabled: false, translateTargetLanguage: null });
    trackEvent("listen.translation_toggled", { enabled: false });
    this.deps.toast.success(this.t("listen", "translation_off", "Translation OFF"));
  }

  // ---- the rail's context panel and the window ----------------------------------------------

  private async readContext(): Promise<void> {
    let has = false;
    try {
      const c = (await realtimeApi.getListenContext()) as { description?: unknown; screenContext?: unknown } | null;
      has = [c?.description, c?.screenContext].some((v) => typeof v === "string" && v.trim() !== "");
    } catch (e) {
      logger.debug("Listen context not read", { error: String(e) });
    }
    if (!this.disposed) this.set({ hasContext: has });
  }

  // While the rail's context panel covers the window, clicks go through it and it takes no focus.
  private onContextVisibility(p: { visible?: unknown } | null): void {
    if (typeof p?.visible !== "boolean" || p.visible === this.state.railContextVisible) return;
    const visible = p.visible;
    this.set({ railContextVisible: visible });
    currentWindow.setIgnoreCursorEvents(visible).catch((e) => logger.debug("Pointer pass-through not set", { error: String(e) }));
    currentWindow.setFocusable(!visible).catch((e) => logger.debug("Focusability not set", { error: String(e) }));
    if (!visible) void this.readContext();
  }

  private async closeWindow(): Promise<void> {
    await windowApi.closeListenWindow().catch((e) => logger.error("❌ Failed to close Listen:", {}, e));
  }

  openContext(): void {
    pageEvents.sendOpenRailContent().catch((e) => logger.debug("Open context not sent", { error: String(e) }));
  }
}
