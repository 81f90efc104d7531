// The Vision window's capture and analysis: a plain class over a small store, run by the root so
// the analysis outlives the page's own views.
import { createStore, type StoreApi } from "zustand/vanilla";
import { authApi } from "../../api/auth";
import { captureApi } from "../../api/capture";
import { chatStreamApi, type ChatEnd } from "../../api/chat";
import type { ConversationRecord, MessageRecord } from "../../api/conversations";
import { errorText, visionErrorText } from "../../api/errors";
import { permissionsApi } from "../../api/permissions";
import { realtimeApi } from "../../api/realtime";
import type { AnalyzeMode } from "../../components/chat/VisionModeChoice";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";
import { readStoredChoice, reportBadStored } from "../../lib/storedValue";

export const LAST_RESPONSE_KEY = "vision-last-response";
export const MODE_KEY = "dorv_vision_analyze_mode";
export const SESSION_KEY = "dorv_active_conversation_vision";
export const TICKET_KEY = "vision-active-ticket";
export const LOCK_KEY = "vision-lock-timestamp";
export const CALL_KEY_PREFIX = "api-call-";
export const FREE = "COMPLETED";
export const TICKET_GAP_MS = 5_000;
export const TICKET_RELEASE_MS = 15_000;
export const SCREEN_CONTEXT_LIMIT = 1_000;

export const visionAnalysisPrompt =
  "Analyze the screenshot and act per the rules. Structure the response: one short opening sentence summarizing what you see, then concise bullet points for the key details, then one short closing sentence with a takeaway or suggested next step if relevant. If you use section titles, write them as plain bold text or headings on their own line, never as a list item themselves — only the detail content under a title should be a bullet point.";


export function readMode(): AnalyzeMode {
  return readStoredChoice<AnalyzeMode>(MODE_KEY, ["auto", "on-question"]) ?? "on-question";
}
export function writeMode(mode: AnalyzeMode) {
  try {
    localStorage.setItem(MODE_KEY, mode);
  } catch (e) {
    logger.warn("The analysis mode could not be kept", { error: String(e) });
  }
}

export const random36 = (n: number) => {
  let s = "";
  while (s.length < n) s += Math.random().toString(36).slice(2);
  return s.slice(0, n);
};

// Cut by characters, so that a letter outside the basic plane is never split in two.
export const firstChars = (text: string, n: number) => Array.from(text).slice(0, n).join("");

const readTime = (raw: string | null): number | null => (raw !== null && /^\d+$/.test(raw.trim()) ? Number(raw.trim()) : null);

// One analysis start at a time across reloads of the page, at most one per 5 s.
export class VisionTicket {
  // This page runs an analysis start.
  running = false;

  constructor(
    private readonly now: () => number = Date.now,
    // Called bare: a browser's timer refuses to run with another object as its `this`.
    private readonly later: (run: () => void, ms: number) => unknown = (run, ms) => setTimeout(run, ms),
  ) {}

  acquire(busy: boolean): string | null {
    const t = this.now();
    const stored = sessionStorage.getItem(TICKET_KEY);
    const rawLock = sessionStorage.getItem(LOCK_KEY);
    const lock = readTime(rawLock);
    if (rawLock !== null && lock === null) reportBadStored(LOCK_KEY, "not a time");
    // A ticket without a readable lock time, or older than the release time, was left by a page
    // that stopped before its timer could free it.
    const held = stored !== null && stored !== FREE && lock !== null && t - lock < TICKET_RELEASE_MS;
    if (held || this.running || busy || (lock !== null && t - lock < TICKET_GAP_MS)) return null;
    const ticket = `${random36(9)}-${t}`;
    sessionStorage.setItem(TICKET_KEY, ticket);
    sessionStorage.setItem(LOCK_KEY, String(t));
    this.running = true;
    this.later(() => this.release(ticket), TICKET_RELEASE_MS);
    return ticket;
  }

  release(ticket: string) {
    if (sessionStorage.getItem(TICKET_KEY) !== ticket) return;
    sessionStorage.setItem(TICKET_KEY, FREE);
    this.running = false;
  }
}

export type NewMessage = Omit<MessageRecord, "id">;
export interface VisionStorage {
  createConversation(title: string, type: string, first?: NewMessage): Promise<ConversationRecord | null>;
  addMessage(conversationId: string, message: NewMessage): Promise<MessageRecord | null>;
  generateTitle(messages: NewMessage[]): Promise<string>;
}

// Keeps messages in the "vision" conversation: the given one, else the creation still running,
// else a new one. One instance serves the analysis and the follow-up chat of a window, so that a
// showing of the window keeps one conversation; its writes go out one after another, in the order
// they were asked for.
export class VisionConversation {
  private creating: Promise<string | null> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  // Counts the showings of the window: a creation finished after the window was hidden names no
  // conversation for the next one.
  private session = 0;
  constructor(
    private readonly storage: () => VisionStorage,
    private readonly current: () => string | null,
    private readonly created: (id: string) => void,
  ) {}

  forget() {
    this.creating = null;
    this.session++;
  }

  private write<T>(run: () => Promise<T>, failed: T, what: string): Promise<T> {
    const done = this.queue.then(run).catch((e) => (logger.error(`❌ ${what} failed`, {}, e), failed));
    this.queue = done;
    return done;
  }

  private addTo(target: Promise<string | null> | string | null, message: NewMessage): Promise<string | null> {
    return this.write(async () => {
      const id = await target;
      if (!id) {
        logger.warn("No conversation to keep the message in; skipped");
        return null;
      }
      await this.storage().addMessage(id, message);
      return id;
    }, null, "Storing a vision message");
  }

  // Resolves to the conversation the message went into.
  store(message: NewMessage): Promise<string | null> {
    const target = this.current() ?? this.creating;
    if (target) return this.addTo(target, message);
    const session = this.session;
    const creation = this.write(async () => {
      const storage = this.storage();
      const title = await storage.generateTitle([message]);
      const c = await storage.createConversation(title, "vision", message);
      if (c && session === this.session) this.created(c.id);
      return c?.id ?? null;
    }, null, "Creating the vision conversation");
    this.creating = creation;
    void creation.then(() => {
      if (this.creating === creation) this.creating = null;
    });
    return creation;
  }

  // Into the conversation, or the one being created, else nowhere: an answer never starts one.
  addToTarget(message: NewMessage): Promise<string | null> {
    return this.addTo(this.current() ?? this.creating, message);
  }
}

export interface VisionState {
  chatResponse: string;
  // chatResponse holds an error text, not an analysis.
  chatResponseIsError: boolean;
  isCapturing: boolean;
  isAnalyzing: boolean;
  visionConversationId: string | null;
}

const isImageDataUrl = (v: unknown): v is string => typeof v === "string" && /^data:image\/[a-z0-9.+-]+;base64,./i.test(v);

export class VisionAnalysis {
  readonly store: StoreApi<VisionState>;
  readonly ticket: VisionTicket;
  readonly conversation: VisionConversation;
  private buffer = "";
  private streaming = false;

  constructor(
    storage: () => VisionStorage,
    private readonly warn: (message: string) => void,
    private readonly active = true,
    initial: Partial<VisionState> = {},
    ticket = new VisionTicket(),
  ) {
    this.store = createStore<VisionState>(() => ({ chatResponse: "", chatResponseIsError: false, isCapturing: false, isAnalyzing: false, visionConversationId: null, ...initial }));
    this.ticket = ticket;
    this.conversation = new VisionConversation(storage, () => this.state.visionConversationId, (id) => this.set({ visionConversationId: id }));
  }

  get state(): VisionState {
    return this.store.getState();
  }
  private set(patch: Partial<VisionState>) {
    this.store.setState(patch);
  }

  setChatResponse = (chatResponse: string) => this.set({ chatResponse, chatResponseIsError: false });
  setVisionConversationId = (visionConversationId: string | null) => {
    if (!visionConversationId) this.conversation.forget();
    this.set({ visionConversationId });
  };

  // The window was hidden: the next analysis starts a new conversation.
  clear = () => {
    this.permissionWarned = false;
    this.conversation.forget();
    this.set({ chatResponse: "", chatResponseIsError: false, visionConversationId: null });
    try {
      localStorage.removeItem(LAST_RESPONSE_KEY);
    } catch {
      /* storage unavailable: nothing kept to remove */
    }
  };

  start(subscribe: (start: () => Promise<() => Promise<void>>) => () => void): () => void {
    const stops = [subscribe(() => chatStreamApi.onChunk((t) => this.receiveChunk(t))), subscribe(() => chatStreamApi.onEnd((e) => this.receiveEnd(e)))];
    return () => stops.forEach((stop) => stop());
  }

  // Automatic mode tries again every few seconds: without screen access it says so once a showing.
  private permissionWarned = false;

  handleAutoCaptureAndAnalyze = async (prompt?: string, automatic = false): Promise<void> => {
    if (!this.active) return;
    const s = this.state;
    const ticket = this.ticket.acquire(s.isCapturing || s.isAnalyzing);
    if (!ticket) return;
    this.buffer = "";
    try {
      localStorage.removeItem(LAST_RESPONSE_KEY);
    } catch {
      /* nothing kept */
    }
    this.set({ chatResponse: "", chatResponseIsError: false, isCapturing: true, isAnalyzing: false });
    const token = authApi.getAuthState().then((a) => a?.token ?? null, () => null);
    try {
      const status = await permissionsApi.getStatus().catch((e) => {
        logger.warn("Permission status unavailable", { error: String(e) });
        return null;
      });
      if (status?.screen !== "granted") {
        this.set({ isCapturing: false });
        trackEvent("vision.analysis_failed", { stage: "permission" });
        if (!automatic || !this.permissionWarned) this.warn(errorText("vision_screen_permission_required", "Screen recording access is required. Enable Dorv in System Settings > Privacy & Security > Screen Recording, then retry."));
        this.permissionWarned = true;
        return;
      }
      try {
        const image = await captureApi.captureScreen();
        if (!isImageDataUrl(image)) throw "The capture is not an image";
        this.set({ isCapturing: false });
        trackEvent("vision.capture_analyze_started", { isFollowUpPrompt: prompt !== undefined });
        const callId = `vision-${random36(7)}-${Date.now()}`;
        const callKey = CALL_KEY_PREFIX + callId;
        if (sessionStorage.getItem(callKey) !== null) return;
        sessionStorage.setItem(callKey, "SENDING");
        const tok = await token;
        if (!tok) throw "Not authenticated";
        const text = prompt ?? visionAnalysisPrompt;
        if (this.active) void this.conversation.store({ role: "user", content: text, timestamp: Date.now(), type: "vision" });
        this.streaming = true;
        this.set({ isAnalyzing: true });
        await chatStreamApi.streamVisionChat(text, image, tok);
        sessionStorage.setItem(callKey, FREE);
        const analysis = this.buffer.trim();
        if (analysis) {
          realtimeApi.updateListenContext({ screenContext: firstChars(analysis, SCREEN_CONTEXT_LIMIT) }).catch((e) => logger.warn("The screen context could not be given to the live session", { error: String(e) }));
          void this.conversation.addToTarget({ role: "assistant", content: analysis, timestamp: Date.now(), type: "vision" });
        }
      } catch (e) {
        logger.error("❌ Screen analysis failed", {}, e);
        this.streaming = false;
        trackEvent("vision.analysis_failed", { stage: "capture_or_stream" });
        this.set({ isCapturing: false, isAnalyzing: false, chatResponse: visionErrorText(e), chatResponseIsError: true });
      }
    } finally {
      this.ticket.running = false;
      this.ticket.release(ticket);
    }
  };

  handleAnalyzeWithPrompt = (prompt?: string) => this.handleAutoCaptureAndAnalyze(prompt ?? visionAnalysisPrompt);

  receiveChunk = (text: string) => {
    if (!this.streaming || typeof text !== "string") return;
    this.buffer += text;
    this.set({ chatResponse: this.state.chatResponse + text });
  };

  receiveEnd = (end: ChatEnd) => {
    if (!this.streaming) return;
    const payload = (end ?? {}) as ChatEnd;
    this.streaming = false;
    this.set({ isAnalyzing: false });
    if (!payload.success) {
      this.set({ chatResponse: visionErrorText(payload.error), chatResponseIsError: true });
      trackEvent("vision.analysis_completed", { reason: "error", responseLength: this.buffer.length });
      return;
    }
    logger.info("Screen analysis complete", { length: this.buffer.length });
    trackEvent("vision.analysis_completed", { reason: "complete", responseLength: this.buffer.length });
  };
}
