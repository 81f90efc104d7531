// The Ask window's chat: questions, streamed answers, and the conversation they are kept in. A plain
// class over a small store, so the rules run in tests without a view.
import { createStore, type StoreApi } from "zustand/vanilla";
import { authApi } from "../../api/auth";
import { chatStreamApi, type ChatEnd } from "../../api/chat";
import { isConversationRecord, toChatViewMessage, toConversationMessage, type ChatViewMessage, type ConversationRecord, type MessageRecord } from "../../api/conversations";
import { askErrorText } from "../../api/errors";
import { realtimeApi } from "../../api/realtime";
import { routeQuestion } from "../../components/chat/models";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";

export type NewMessage = Omit<MessageRecord, "id">;

// What the chat needs of the conversation hook; each operation catches its own failure.
export interface AskStorage {
  createConversation(title: string, type: string, first?: NewMessage): Promise<ConversationRecord | null>;
  addMessage(conversationId: string, message: NewMessage): Promise<MessageRecord | null>;
  renameConversation(id: string, title: string): Promise<boolean>;
  generateTitle(messages: NewMessage[]): Promise<string>;
}

export interface AskState {
  inputText: string;
  textChatResponse: string;
  isTextChatting: boolean;
  chatMessages: ChatViewMessage[];
  includeListenContext: boolean;
  activeConversationId: string | null;
}

export const initialAskState: AskState = {
  inputText: "",
  textChatResponse: "",
  isTextChatting: false,
  chatMessages: [],
  includeListenContext: true,
  activeConversationId: null,
};

export const SYSTEM_MESSAGE_LIMIT = 4_000;

const random36 = (n: number) => {
  let s = "";
  while (s.length < n) s += Math.random().toString(36).slice(2);
  return s.slice(0, n);
};
export const userMessageId = () => `user-${Date.now()}-${random36(7)}`;
export const assistantMessageId = () => `assistant-${Date.now()}-${random36(9)}`;

const present = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

// The live session's context for the model: each line only when it has a value, none at all when
// every value is missing.
export function systemMessageText(context: Record<string, unknown> | null | undefined, transcript: unknown): string | null {
  const lines: string[] = [];
  if (present(context?.description)) lines.push(`Meeting/context description: ${context.description}`);
  if (present(context?.mode)) lines.push(`Listen mode: ${context.mode}`);
  if (present(context?.screenContext)) lines.push(`What's currently visible on the user's screen: ${context.screenContext}`);
  const segments = Array.isArray(transcript) ? transcript.filter((s): s is string => typeof s === "string" && s !== "") : [];
  if (segments.length > 0) lines.push(`Recent live transcript:\n${segments.join("\n")}`);
  if (lines.length === 0) return null;
  // Cut by characters, so that a letter outside the basic plane is never split in two.
  return Array.from(lines.join("\n\n")).slice(0, SYSTEM_MESSAGE_LIMIT).join("");
}

async function readSystemMessage(): Promise<string | null> {
  try {
    const [context, transcript] = await Promise.all([realtimeApi.getListenContext(), realtimeApi.getRecentTranscript()]);
    return systemMessageText(context, transcript);
  } catch (e) {
    logger.warn("Listen context unavailable; the question goes without it", { error: String(e) });
    return null;
  }
}

export class AskChat {
  readonly store: StoreApi<AskState> = createStore<AskState>(() => ({ ...initialAskState }));
  // The conversation the next question extends: its id, or the creation still running. Null when
  // the next question starts a new one.
  private conversation: Promise<string | null> | null = null;
  // Where the awaited answer goes: the conversation its question went to.
  private answerTarget: Promise<string | null> | null = null;
  // A conversation picked while an answer was awaited, opened once that answer has ended.
  private deferredPick: ConversationRecord | null = null;
  // Bumped when a conversation is reopened: a creation started before it no longer sets the id.
  private generation = 0;

  // An inactive chat (any window but the Ask window) never sends.
  constructor(
    private readonly storage: () => AskStorage,
    private readonly active = true,
  ) {}

  get state(): AskState {
    return this.store.getState();
  }
  private set(patch: Partial<AskState>) {
    this.store.setState(patch);
  }

  setInputText = (inputText: string) => this.set({ inputText });
  setIncludeListenContext = (includeListenContext: boolean) => this.set({ includeListenContext });
  setTextChatResponse = (textChatResponse: string) => this.set({ textChatResponse });
  setChatMessages = (chatMessages: ChatViewMessage[]) => this.set({ chatMessages });

  // Starts the stream listeners; the returned function stops them.
  start(subscribe: (start: () => Promise<() => Promise<void>>) => () => void): () => void {
    const stops = [subscribe(() => chatStreamApi.onChunk((t) => this.receiveChunk(t))), subscribe(() => chatStreamApi.onEnd((e) => this.receiveEnd(e)))];
    return () => stops.forEach((stop) => stop());
  }

  handleSendText = async (include?: boolean, given?: string): Promise<void> => {
    const s = this.state;
    const text = (given ?? s.inputText).trim();
    if (!this.active || !text || s.isTextChatting) return;
    const withContext = include ?? s.includeListenContext;
    const user: ChatViewMessage = { id: userMessageId(), content: text, from: "user", timestamp: new Date() };

    const history = [...s.chatMessages];
    const historyWasEmpty = history.length === 0;
    if (s.textChatResponse.trim()) history.push({ id: assistantMessageId(), content: s.textChatResponse.trim(), from: "assistant", timestamp: new Date() });
    const list = [...history, user];
    this.set({ chatMessages: list, isTextChatting: true, textChatResponse: "", inputText: "" });

    this.answerTarget = this.storeQuestion(user, historyWasEmpty);

    try {
      const messages: Array<{ role: string; content: string }> = list.map((m) => ({ role: m.from, content: m.content }));
      if (withContext) {
        const system = await readSystemMessage();
        if (system) messages.unshift({ role: "system", content: system });
      }
      const { provider, model } = routeQuestion("ask");
      const auth = await authApi.getAuthState();
      if (!auth?.token) throw "Not authenticated";
      trackEvent("ask.submit", { hasListenContext: withContext, hasHistory: list.length > 1, provider, model: model ?? "gpt-4o-mini" });
      if (provider === "anthropic") await chatStreamApi.streamClaudeChat(messages, auth.token, model);
      else await chatStreamApi.streamChat(messages, auth.token, model);
    } catch (e) {
      logger.error("❌ Sending the question failed", {}, e);
      trackEvent("ask.submit.failure", { stage: "request" });
      this.set({ textChatResponse: askErrorText(e), isTextChatting: false, inputText: text });
      this.openDeferredPick();
    }
  };

  // Keeps the question in its conversation, in the background; resolves to that conversation's id.
  private storeQuestion(user: ChatViewMessage, historyWasEmpty: boolean): Promise<string | null> {
    const storage = this.storage();
    const message = toConversationMessage(user, "text");
    const prior = this.conversation;
    const generation = this.generation;
    const create = async () => {
      const title = await storage.generateTitle([message]);
      const created = await storage.createConversation(title, "ask", message);
      if (created && generation === this.generation) this.set({ activeConversationId: created.id });
      return created?.id ?? null;
    };
    const extend = async (id: string) => {
      await storage.addMessage(id, message);
      if (historyWasEmpty) await storage.renameConversation(id, await storage.generateTitle([message]));
      return id;
    };
    const stored = (prior ? prior.then((id) => (id ? extend(id) : create())) : create()).catch((e) => {
      logger.error("❌ Storing the question failed", {}, e);
      return null;
    });
    // A failed creation leaves nothing to extend: the next question starts a conversation again.
    this.conversation = stored.then((id) => id, () => null);
    return stored;
  }

  receiveChunk = (text: string) => {
    if (typeof text !== "string") return;
    this.set({ textChatResponse: this.state.textChatResponse + text });
  };

  receiveEnd = (end: ChatEnd) => {
    const payload = (end ?? {}) as ChatEnd;
    this.set({ isTextChatting: false });
    trackEvent("ask.response.end", {
      reason: payload.success ? "complete" : "error",
      hasUsage: typeof payload.usage?.total_tokens === "number",
      model: payload.model ?? "unknown",
      provider: payload.provider ?? "openai",
    });
    // Read before a deferred pick replaces the chat's conversation.
    const target = this.answerTarget ?? Promise.resolve(this.state.activeConversationId);
    this.answerTarget = null;
    if (!payload.success) {
      this.set({ textChatResponse: askErrorText(payload.error) });
      this.openDeferredPick();
      return;
    }
    const answer = this.state.textChatResponse.trim();
    this.set({ textChatResponse: "" });
    if (answer) {
      const metadata: ChatViewMessage["metadata"] = {};
      if (typeof payload.usage?.total_tokens === "number") metadata.tokensUsed = payload.usage.total_tokens;
      if (typeof payload.model === "string") metadata.model = payload.model;
      const message: ChatViewMessage = { id: assistantMessageId(), content: answer, from: "assistant", timestamp: new Date(), ...(Object.keys(metadata).length ? { metadata } : {}) };
      this.set({ chatMessages: [...this.state.chatMessages, message] });
      void this.storeAnswer(message, target);
    }
    this.openDeferredPick();
  };

  private async storeAnswer(message: ChatViewMessage, target: Promise<string | null>) {
    const id = await target;
    if (!id) return logger.warn("No conversation to keep the answer in; skipped");
    await this.storage().addMessage(id, toConversationMessage(message, "text"));
  }

  loadConversationIntoChat = (conversation: ConversationRecord) => {
    if (!isConversationRecord(conversation)) return logger.warn("Ignored a conversation that is not a conversation record");
    if (this.state.isTextChatting) {
      this.deferredPick = conversation;
      return;
    }
    this.generation++;
    this.conversation = Promise.resolve(conversation.id);
    this.set({ chatMessages: conversation.messages.map(toChatViewMessage), activeConversationId: conversation.id, textChatResponse: "", inputText: "" });
  };

  private openDeferredPick() {
    const pick = this.deferredPick;
    this.deferredPick = null;
    if (pick) this.loadConversationIntoChat(pick);
  }
}
