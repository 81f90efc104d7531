// The preparation chat: the user's answers go to the model with the instructions and the attached
// documents; the model asks for what is missing and ends with a summary the user can apply.
import { createStore, type StoreApi } from "zustand/vanilla";
import { authApi } from "../../api/auth";
import { chatStreamApi, type ChatEnd } from "../../api/chat";
import type { ChatViewMessage } from "../../api/conversations";
import { rejectionText } from "../../api/errors";
import { logger } from "../../lib/logger";
import { parseSetupReply, replyMessageText, setupSystemMessage } from "./setupReply";

export interface SetupChatState {
  messages: ChatViewMessage[];
  inputText: string;
  streamedText: string;
  busy: boolean;
  choices: string[];
  pendingContext: string | null;
}

// The stream command of the rail's preparation chat while it runs; the back end settles it when the
// stream ends or is refused. A chat rebuilt meanwhile waits for it, so two answers never mix.
export class StreamGuard {
  private running: Promise<unknown> | null = null;

  get busy(): boolean {
    return this.running !== null;
  }
  hold(run: Promise<unknown>): void {
    const mine = run.then(
      () => {},
      () => {},
    );
    this.running = mine;
    void mine.then(() => {
      if (this.running === mine) this.running = null;
    });
  }
  // Resolves once nothing runs.
  async idle(): Promise<void> {
    while (this.running) await this.running;
  }
}

export interface SetupChatDeps {
  welcome: string;
  guard: StreamGuard;
  documentText(): string | null;
  linkedIn(): string | null;
  // After each message sent: the attachment chips are hidden.
  onSent(): void;
  texts: { notUnderstood: string; failed: string; unableToSend: string };
}

export const WELCOME_ID = "context-setup-welcome";
export const AUTH_REQUIRED = "Authentication required";

const unauthorized = (text: string) => text.includes("401") || text.toLowerCase().includes("unauthorized");

export class SetupChat {
  readonly store: StoreApi<SetupChatState>;
  // Set while this chat's own request runs: only then are stream events its own.
  private streaming = false;
  private disposed = false;

  constructor(private readonly deps: SetupChatDeps) {
    const waiting = deps.guard.busy;
    this.store = createStore<SetupChatState>(() => ({
      messages: [{ id: WELCOME_ID, content: deps.welcome, from: "assistant", timestamp: new Date() }],
      inputText: "",
      streamedText: "",
      busy: waiting,
      choices: [],
      pendingContext: null,
    }));
    // A panel rebuilt while an earlier chat's answer is still coming stays busy until it has ended.
    if (waiting)
      void deps.guard.idle().then(() => {
        if (!this.disposed && !this.streaming) this.set({ busy: false });
      });
  }

  get state(): SetupChatState {
    return this.store.getState();
  }
  private set(patch: Partial<SetupChatState>) {
    this.store.setState(patch);
  }

  setInputText = (inputText: string) => this.set({ inputText });
  // A choice chip fills the input box.
  pickChoice = (choice: string) => this.set({ inputText: choice });

  start(subscribe: (start: () => Promise<() => Promise<void>>) => () => void): () => void {
    const stops = [subscribe(() => chatStreamApi.onChunk((t) => this.receiveChunk(t))), subscribe(() => chatStreamApi.onEnd((e) => this.receiveEnd(e)))];
    return () => {
      this.disposed = true;
      stops.forEach((stop) => stop());
    };
  }

  submit = async (): Promise<void> => {
    const s = this.state;
    const text = s.inputText.trim();
    if (!text || s.busy || this.deps.guard.busy) return;
    const messages = [
      { role: "system", content: setupSystemMessage(this.deps.documentText(), this.deps.linkedIn()) },
      ...s.messages.map((m) => ({ role: m.from, content: m.content })),
      { role: "user", content: text },
    ];
    const user: ChatViewMessage = { id: `context-user-${Date.now()}`, content: text, from: "user", timestamp: new Date() };
    this.set({ messages: [...s.messages, user], inputText: "", choices: [], pendingContext: null, streamedText: "", busy: true });
    this.deps.onSent();
    this.streaming = true;
    const run = this.send(messages);
    this.deps.guard.hold(run);
    await run;
  };

  private async send(messages: Array<{ role: string; content: string }>): Promise<void> {
    try {
      const auth = await authApi.getAuthState();
      if (!auth?.token) throw AUTH_REQUIRED;
      try {
        await chatStreamApi.streamChat(messages, auth.token);
      } catch (e) {
        if (!unauthorized(rejectionText(e))) throw e;
        const fresh = await authApi.refreshToken(auth.token);
        await authApi.saveToken(fresh);
        await chatStreamApi.streamChat(messages, fresh);
      }
    } catch (e) {
      logger.error("❌ Preparation message failed", {}, e);
      this.streaming = false;
      if (!this.disposed) this.set({ busy: false, streamedText: rejectionText(e) || this.deps.texts.unableToSend });
    }
  }

  private receiveChunk(text: unknown): void {
    if (!this.streaming || typeof text !== "string") return;
    this.set({ streamedText: this.state.streamedText + text });
  }

  private receiveEnd(end: ChatEnd | null): void {
    if (!this.streaming) return;
    this.streaming = false;
    if (!end?.success) {
      const error = rejectionText(end?.error);
      this.set({ busy: false, streamedText: error || this.deps.texts.failed });
      return;
    }
    const reply = parseSetupReply(this.state.streamedText, true);
    if (!reply) {
      this.set({ busy: false, streamedText: this.deps.texts.notUnderstood });
      return;
    }
    const assistant: ChatViewMessage = { id: `context-assistant-${Date.now()}`, content: replyMessageText(reply), from: "assistant", timestamp: new Date() };
    this.set({
      busy: false,
      messages: [...this.state.messages, assistant],
      choices: reply.choices,
      pendingContext: reply.status === "ready" && reply.context?.trim() ? reply.context : null,
      streamedText: "",
    });
  }
}
