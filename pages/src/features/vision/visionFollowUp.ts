// Questions about the shown analysis, as a text chat with the chosen model.
import { createStore, type StoreApi } from "zustand/vanilla";
import { authApi } from "../../api/auth";
import { chatStreamApi, type ChatEnd } from "../../api/chat";
import { isConversationRecord, toChatViewMessage, toConversationMessage, type ChatViewMessage, type ConversationRecord } from "../../api/conversations";
import { askErrorText } from "../../api/errors";
import { routeQuestion } from "../../components/chat/models";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";
import { readStoredText } from "../../lib/storedValue";
import { firstChars, random36, SESSION_KEY, type VisionConversation } from "./visionAnalysis";

export const INITIAL_ID = "vision-analysis-initial";
export const INLINE_ID = "vision-analysis-inline";
export const ANALYSIS_LIMIT = 3_000;
export const MESSAGE_LIMIT = 1_000;
export const HISTORY_COUNT = 6;

export interface FollowUpState {
  messages: ChatViewMessage[];
  isTextChatting: boolean;
  textChatResponse: string;
  sessionId: string | null;
}

// What the follow-up reads of the page on each call.
export interface FollowUpContext {
  // The analysis shown; empty when none is shown or an error text stands in its place.
  analysis: string;
  isCapturing: boolean;
  isAnalyzing: boolean;
  inputText: string;
  setInputText(text: string): void;
}

const newSessionId = () => `vision_${Date.now()}_${random36(8)}`;

const readSession = (): string | null => readStoredText(SESSION_KEY);

// The messages sent: the analysis first, then the latest exchange; no system message, no image.
export function followUpMessages(analysis: string, history: ChatViewMessage[]): Array<{ role: string; content: string }> {
  const out: Array<{ role: string; content: string }> = [];
  const shown = analysis.trim();
  if (shown) out.push({ role: "assistant", content: firstChars(shown, ANALYSIS_LIMIT) });
  const rest = history.filter((m) => m.id !== INITIAL_ID && m.id !== INLINE_ID).slice(-HISTORY_COUNT);
  for (const m of rest) out.push({ role: m.from, content: firstChars(m.content, MESSAGE_LIMIT) });
  return out;
}

export class VisionFollowUp {
  readonly store: StoreApi<FollowUpState> = createStore<FollowUpState>(() => ({ messages: [], isTextChatting: false, textChatResponse: "", sessionId: readSession() }));
  private streaming = false;

  // `conversation` is the one the analysis writes to, so that both extend one conversation.
  constructor(
    readonly conversation: VisionConversation,
    private readonly setConversationId: (id: string | null) => void,
    private readonly ctx: () => FollowUpContext,
  ) {}

  get state(): FollowUpState {
    return this.store.getState();
  }
  private set(patch: Partial<FollowUpState>) {
    this.store.setState(patch);
  }

  start(subscribe: (start: () => Promise<() => Promise<void>>) => () => void): () => void {
    const stops = [subscribe(() => chatStreamApi.onChunk((t) => this.receiveChunk(t))), subscribe(() => chatStreamApi.onEnd((e) => this.receiveEnd(e)))];
    return () => stops.forEach((stop) => stop());
  }

  clearMessages = () => this.set({ messages: [] });

  // A new analysis starts over; a finished one opens the chat as its first message.
  analysisStarted = () => {
    this.set({ messages: [], textChatResponse: "", sessionId: null });
    try {
      localStorage.removeItem(SESSION_KEY);
    } catch {
      /* nothing kept */
    }
  };
  analysisEnded = (analysis: string) => {
    const text = analysis.trim();
    if (text) this.set({ messages: [{ id: INITIAL_ID, content: text, from: "assistant", timestamp: new Date() }] });
  };

  submit = async (): Promise<void> => {
    const ctx = this.ctx();
    const question = ctx.inputText.trim();
    const s = this.state;
    if (!question || ctx.isCapturing || ctx.isAnalyzing || s.isTextChatting) return;
    const analysis = ctx.analysis.trim();
    const user: ChatViewMessage = { id: `user-${Date.now()}`, content: question, from: "user", timestamp: new Date() };
    trackEvent("vision.followup_submit", { hasInitialAnalysis: analysis !== "", historyLength: s.messages.length });
    const messages = [...s.messages, user];
    void this.conversation.store(toConversationMessage(user, "vision"));
    const history =
      analysis && !messages.some((m) => m.id === INITIAL_ID) ? [{ id: INLINE_ID, content: analysis, from: "assistant" as const, timestamp: new Date() }, ...messages] : messages;
    ctx.setInputText("");
    const { provider, model } = routeQuestion("vision");
    const request = followUpMessages(analysis, history);

    this.streaming = true;
    let sessionId = s.sessionId;
    if (!sessionId) {
      sessionId = newSessionId();
      try {
        localStorage.setItem(SESSION_KEY, sessionId);
      } catch (e) {
        logger.warn("The follow-up session could not be kept", { error: String(e) });
      }
    }
    this.set({ messages, isTextChatting: true, textChatResponse: "", sessionId });
    try {
      const auth = await authApi.getAuthState();
      if (!auth?.token) throw "Not authenticated";
      trackEvent("vision.followup_request", { provider, model: model ?? "gpt-4o-mini", hasInitialAnalysis: analysis !== "" });
      if (provider === "anthropic") await chatStreamApi.streamClaudeChat(request, auth.token, model, "vision");
      else await chatStreamApi.streamChat(request, auth.token, model, "vision");
    } catch (e) {
      // The back end ends a stream only on success: a rejection after chunks ends here too.
      if (!this.streaming) return;
      logger.error("❌ Sending the follow-up failed", {}, e);
      this.streaming = false;
      this.set({ isTextChatting: false, textChatResponse: askErrorText(e) });
      this.ctx().setInputText(question);
    }
  };

  receiveChunk = (text: string) => {
    if (!this.streaming || typeof text !== "string") return;
    this.set({ textChatResponse: this.state.textChatResponse + text });
  };

  receiveEnd = (end: ChatEnd) => {
    if (!this.streaming) return;
    const payload = (end ?? {}) as ChatEnd;
    this.streaming = false;
    this.set({ isTextChatting: false });
    if (!payload.success) {
      // The same text rules as Ask: a service code is translated, never shown raw.
      this.set({ textChatResponse: askErrorText(payload.error) });
      return;
    }
    const answer = this.state.textChatResponse.trim();
    this.set({ textChatResponse: "" });
    if (!answer) return;
    const message: ChatViewMessage = { id: `assistant-${Date.now()}`, content: answer, from: "assistant", timestamp: new Date() };
    this.set({ messages: [...this.state.messages, message] });
    void this.conversation.addToTarget(toConversationMessage(message, "vision"));
  };

  loadConversation = (conversation: ConversationRecord) => {
    if (!isConversationRecord(conversation)) return logger.warn("Ignored a conversation that is not a conversation record");
    this.conversation.forget();
    this.setConversationId(conversation.id);
    this.set({ messages: conversation.messages.map(toChatViewMessage), textChatResponse: "" });
    this.ctx().setInputText("");
  };
}
