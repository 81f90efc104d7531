import { invoke, listenToCurrentWindow } from "../bridge/ipc";
import type { Listener } from "./core";
import { streamVisionChat } from "./vision";

export interface ChatEnd {
  success: boolean;
  usage?: { total_tokens?: number } | null;
  model?: string | null;
  provider?: string;
  // What went wrong, on an end that reports a failure.
  error?: unknown;
}

type ChatMessage = { role: string; content: string };
const chatArgs = (messages: ChatMessage[], token: string, model?: string, feature?: string) => {
  const args: Record<string, unknown> = { messages, token };
  if (model !== undefined) args.model = model;
  if (feature !== undefined) args.feature = feature;
  return args;
};

export const chatStreamApi = {
  streamChat: (messages: ChatMessage[], token: string, model?: string, feature?: string) => invoke<void>("stream_chat", chatArgs(messages, token, model, feature)),
  streamClaudeChat: (messages: ChatMessage[], token: string, model?: string, feature?: string) =>
    invoke<void>("stream_claude_chat", chatArgs(messages, token, model, feature)),
  streamVisionChat,
  onChunk: (cb: Listener<string>) => listenToCurrentWindow<string>("text-chat-chunk", (p) => cb(p)),
  onEnd: (cb: Listener<ChatEnd>) => listenToCurrentWindow<ChatEnd>("text-chat-end", (p) => cb(p)),
};
