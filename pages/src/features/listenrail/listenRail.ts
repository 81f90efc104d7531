// The rail's state and its moves: which content the buttons chose, the window growing into it and
// shrinking back, one transition after another, and the rail keeping its place beside the Listen
// window. A plain class over a small store, so the rules run in tests without a view.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { ConversationRecord } from "../../api/conversations";
import type { ListenRailState } from "../../api/pageEvents";
import { makeTranscriptEntry, type TranscriptEntry } from "../../components/transcript/transcript";
import { logger } from "../../lib/logger";
import type { EaseName, ResizeOptions } from "./animateWindowResize";

export type RailContent = "none" | "transcript" | "context" | "history" | "translate";
export type PanelContent = Exclude<RailContent, "none">;
export type TargetContent = PanelContent | "compact";

export interface RailRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface RailState extends ListenRailState {
  expandedContent: RailContent;
  layoutExpanded: boolean;
  shownContent: PanelContent;
  contentVisible: boolean;
  transcript: TranscriptEntry[];
  historyConversation: ConversationRecord | null;
}

export const initialRailState: RailState = {
  expandedContent: "none",
  layoutExpanded: false,
  shownContent: "transcript",
  contentVisible: false,
  isListening: false,
  translationEnabled: false,
  translateTargetLanguage: null,
  transcript: [],
  historyConversation: null,
};

export interface RailDeps {
  targetRect(content: TargetContent): Promise<unknown>;
  animate(width: number, height: number, options: ResizeOptions): Promise<void>;
  setSize(width: number, height: number): Promise<void>;
  setPosition(x: number, y: number): Promise<void>;
  sendContextVisibility(visible: boolean): Promise<void>;
  sleep(ms: number): Promise<void>;
}

export const RECT_RETRY_MS = 120;
export const RAIL_MAX_FPS = 60;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// A rectangle the window can take, or null: a value that is not a finite number, or a size under one
// point, counts as no rectangle.
export function validRect(value: unknown): RailRect | null {
  const r = value as Partial<RailRect> | null;
  if (!r || typeof r !== "object") return null;
  if (!finite(r.x) || !finite(r.y) || !finite(r.width) || !finite(r.height)) return null;
  if (r.width < 1 || r.height < 1) return null;
  return { x: r.x, y: r.y, width: r.width, height: r.height };
}

const targetOf = (content: RailContent): TargetContent => (content === "none" ? "compact" : content);

export class ListenRail {
  readonly store: StoreApi<RailState> = createStore<RailState>(() => ({ ...initialRailState }));
  // Every transition waits for the one before it.
  private chain: Promise<void> = Promise.resolve();
  // The content of the last transition started.
  private last: RailContent = "none";
  private contextShown = false;

  constructor(private readonly deps: RailDeps) {}

  get state(): RailState {
    return this.store.getState();
  }
  private set(patch: Partial<RailState>) {
    this.store.setState(patch);
    this.syncContextVisibility();
  }

  // The Listen window hears whether the context panel covers it, on every change.
  private syncContextVisibility() {
    const shown = this.state.expandedContent === "context";
    if (shown === this.contextShown) return;
    this.contextShown = shown;
    this.deps.sendContextVisibility(shown).catch((e) => logger.debug("Context visibility not sent", { error: String(e) }));
  }

  // Waits for the transitions queued so far.
  settled(): Promise<void> {
    return this.chain;
  }

  // A button: the Listen button goes back to the buttons alone; the others toggle their content.
  choose(content: RailContent): void {
    const s = this.state;
    if (content === "context" && s.isListening) return;
    const next = content !== "none" && s.expandedContent === content ? "none" : content;
    if (content !== "history" && s.historyConversation) this.set({ historyConversation: null });
    this.expand(next);
  }

  // The Listen window's "Add context": opens the context panel, never closes it.
  openContent(content: unknown): void {
    if (content !== "context" || this.state.isListening || this.state.expandedContent === "context") return;
    this.choose("context");
  }

  openHistoryConversation(conversation: ConversationRecord | null): void {
    this.set({ historyConversation: conversation });
  }

  private expand(next: RailContent): void {
    if (next === this.state.expandedContent) return;
    this.set({ expandedContent: next });
    this.chain = this.chain.then(() => this.transition(next));
  }

  private async transition(next: RailContent): Promise<void> {
    const previous = this.last;
    this.last = next;
    const expanding = next !== "none";
    this.set(expanding ? { layoutExpanded: true, shownContent: next, contentVisible: false } : { contentVisible: false });

    let rect = await this.rectOf(next);
    if (!rect) {
      await this.deps.sleep(RECT_RETRY_MS);
      rect = await this.rectOf(next);
    }
    if (!rect) {
      this.last = previous;
      this.set({ contentVisible: false, layoutExpanded: false, expandedContent: "none" });
      logger.error("❌ No frame for the rail's content; back to the buttons", { content: next });
      return;
    }

    const ease: EaseName = expanding ? "power3.out" : "power3.in";
    await this.deps.animate(rect.width, rect.height, { targetPosition: { x: rect.x, y: rect.y }, maxFps: RAIL_MAX_FPS, ease });
    this.set(expanding ? { contentVisible: true } : { layoutExpanded: false });
  }

  private async rectOf(content: RailContent): Promise<RailRect | null> {
    try {
      return validRect(await this.deps.targetRect(targetOf(content)));
    } catch (e) {
      logger.warn("Rail frame not read", { error: String(e) });
      return null;
    }
  }

  // The Listen window moved, was resized or was shown: the rail takes its place beside it at once.
  async follow(): Promise<void> {
    const rect = await this.rectOf(this.state.expandedContent);
    if (!rect) return;
    try {
      await this.deps.setSize(rect.width, rect.height);
      await this.deps.setPosition(rect.x, rect.y);
    } catch (e) {
      logger.warn("Rail not re-placed", { error: String(e) });
    }
  }

  onRailState(p: unknown): void {
    const v = p as Partial<ListenRailState> | null;
    if (!v || typeof v !== "object") return;
    const patch: Partial<RailState> = {};
    if (typeof v.isListening === "boolean") patch.isListening = v.isListening;
    if (typeof v.translationEnabled === "boolean") patch.translationEnabled = v.translationEnabled;
    if (v.translateTargetLanguage === null || typeof v.translateTargetLanguage === "string") patch.translateTargetLanguage = v.translateTargetLanguage;
    this.set(patch);
  }

  onConnected(): void {
    this.set({ transcript: [] });
  }

  onTranscriptFinal(p: unknown): void {
    const text = (p as { text?: unknown } | null)?.text;
    if (typeof text !== "string" || text.trim() === "") return;
    this.set({ transcript: [...this.state.transcript, makeTranscriptEntry(text, Date.now(), "user")] });
  }

  // The rail is going away: the Listen window must not stay click-through.
  dispose(): void {
    this.contextShown = false;
    this.deps.sendContextVisibility(false).catch((e) => logger.debug("Context visibility not sent", { error: String(e) }));
  }
}
