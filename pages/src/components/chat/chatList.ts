import type { ChatViewMessage } from "../../api/conversations";

export interface ChatListInput {
  messages: readonly ChatViewMessage[];
  textChatResponse: string;
  isTextChatting: boolean;
  chatResponse: string;
  isCapturing: boolean;
  isAnalyzing: boolean;
  // The slow hints are due (the view's timers say so).
  textSlow: boolean;
  visionSlow: boolean;
}

export type ChatListItem =
  | { kind: "analysis"; text: string }
  | { kind: "vision-waiting"; label: "capturing" | "thinking"; slow: boolean }
  | { kind: "analysis-stream"; text: string }
  | { kind: "message"; message: ChatViewMessage }
  | { kind: "stream"; text: string }
  | { kind: "waiting"; slow: boolean }
  | { kind: "end" };

// What the message list shows, top to bottom.
export function chatListItems(s: ChatListInput): ChatListItem[] {
  const items: ChatListItem[] = [];
  const analysis = s.chatResponse.trim();
  if (s.chatResponse && !s.isAnalyzing && !s.messages.some((m) => m.from === "assistant" && m.content === analysis)) items.push({ kind: "analysis", text: s.chatResponse });
  if ((s.isCapturing || s.isAnalyzing) && !s.chatResponse)
    items.push({ kind: "vision-waiting", label: s.isCapturing ? "capturing" : "thinking", slow: s.isAnalyzing && s.visionSlow });
  if (s.isAnalyzing && s.chatResponse) items.push({ kind: "analysis-stream", text: s.chatResponse });
  for (const message of s.messages) items.push({ kind: "message", message });
  if (s.isTextChatting || s.textChatResponse) {
    if (s.textChatResponse) items.push({ kind: "stream", text: s.textChatResponse });
    else items.push({ kind: "waiting", slow: s.textSlow });
  }
  items.push({ kind: "end" });
  return items;
}

// Nothing to show yet: the view puts its empty state over the list.
export function isChatEmpty(s: Omit<ChatListInput, "textSlow" | "visionSlow">): boolean {
  return !s.chatResponse && !s.isCapturing && !s.isAnalyzing && s.messages.length === 0 && !s.isTextChatting && !s.textChatResponse;
}

export const STICK_DISTANCE = 48;

export function isNearBottom(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_DISTANCE;
}
