// The "Improve with AI" conversation over one note: a plain class over a small store, so its rules run
// in tests without a view.
import { createStore, type StoreApi } from "zustand/vanilla";
import { authApi } from "../../../api/auth";
import { chatStreamApi, type ChatEnd } from "../../../api/chat";
import { askErrorText } from "../../../api/errors";
import { trackEvent } from "../../../lib/analytics";
import { logger } from "../../../lib/logger";

export interface NoteChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
}

export interface NoteChatState {
  messages: NoteChatMessage[];
  input: string;
  // The id of the assistant message being answered, while an answer streams.
  answering: string | null;
}

export function improvePrompt(content: string): string {
  return [
    "You are a note-editing assistant helping the user improve a note through conversation. The current note content (HTML) is:",
    "",
    content,
    "",
    "Respond with the FULL improved note content as simple HTML using <p>, <ul> and <li> tags only — no markdown, no extra commentary, no code fences — so it can be applied directly to replace the note if the user chooses to.",
  ].join("\n");
}

const messageId = () => (typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `m-${Date.now()}-${Math.random().toString(36).slice(2)}`);

export class NoteChat {
  readonly store: StoreApi<NoteChatState> = createStore<NoteChatState>(() => ({ messages: [], input: "", answering: null }));

  // `content` reads the note's HTML as it is when a message goes; `showError` puts up the error toast.
  constructor(
    private readonly content: () => string,
    private readonly showError: (text: string) => void,
  ) {}

  get state(): NoteChatState {
    return this.store.getState();
  }
  private set(patch: Partial<NoteChatState>) {
    this.store.setState(patch);
  }

  setInput = (input: string) => this.set({ input });

  // Starts the stream listeners (the window's own events only); the returned function stops them.
  start(subscribe: (start: () => Promise<() => Promise<void>>) => () => void): () => void {
    const stops = [subscribe(() => chatStreamApi.onChunk((t) => this.receiveChunk(t))), subscribe(() => chatStreamApi.onEnd((e) => this.receiveEnd(e)))];
    return () => stops.forEach((stop) => stop());
  }

  send = async (): Promise<void> => {
    const s = this.state;
    const text = s.input.trim();
    if (!text || s.answering) return;
    trackEvent("notes.ai_chat_used", { turnCount: s.messages.length });
    const user: NoteChatMessage = { id: messageId(), role: "user", content: text };
    const answer: NoteChatMessage = { id: messageId(), role: "assistant", content: "" };
    // An answer that failed before its first word says nothing the model should read back.
    const earlier = s.messages.filter((m) => m.content !== "").map((m) => ({ role: m.role, content: m.content }));
    this.set({ input: "", messages: [...s.messages, user, answer], answering: answer.id });
    try {
      const auth = await authApi.getAuthState();
      if (!auth?.token) throw "Not authenticated";
      await chatStreamApi.streamChat([{ role: "system", content: improvePrompt(this.content()) }, ...earlier, { role: "user", content: text }], auth.token);
    } catch (e) {
      logger.error("[NoteChatPanel] Improving the note failed", {}, e);
      if (this.state.answering === answer.id) this.set({ answering: null });
      trackEvent("notes.ai_chat_failed");
      this.showError(askErrorText(e));
    }
  };

  receiveChunk = (text: string) => {
    const id = this.state.answering;
    if (!id || typeof text !== "string") return;
    this.set({ messages: this.state.messages.map((m) => (m.id === id ? { ...m, content: m.content + text } : m)) });
  };

  receiveEnd = (end: ChatEnd) => {
    if (!this.state.answering) return;
    this.set({ answering: null });
    if (!end?.success) this.showError(askErrorText(end?.error));
  };
}

// Finished, non-empty answers can be applied; the one still streaming cannot.
export const canApply = (m: NoteChatMessage, answering: string | null) => m.role === "assistant" && m.id !== answering && m.content.trim() !== "";
