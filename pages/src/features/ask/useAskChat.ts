import { useEffect, useRef, useState } from "react";
import { newConversationTitle } from "../../api/conversations";
import { subscribe } from "../../api/core";
import { useConversations } from "../../components/conversations/useConversations";
import { AskChat, type AskState, type AskStorage } from "./askChat";
import { useFramedSnapshot } from "../../hooks/useFramedSnapshot";

export interface AskChatView extends AskState {
  setInputText(text: string): void;
  setIncludeListenContext(include: boolean): void;
  handleSendText(include?: boolean, text?: string): Promise<void>;
  loadConversationIntoChat: AskChat["loadConversationIntoChat"];
  chatScrollRef: { current: HTMLDivElement | null };
  chatEndRef: { current: HTMLDivElement | null };
  inputWindowSizeRef: { current: { width: number; height: number } | null };
}

const noStorage: AskStorage = {
  createConversation: async () => null,
  addMessage: async () => null,
  renameConversation: async () => false,
  generateTitle: async () => newConversationTitle(),
};

// Run by the root of every window; it listens, streams and stores only where `active` held at the
// first render (the Ask window). A page never changes window, so the conversation hook is called
// in the same windows on every render, and the other windows never load the conversation list.
const streamedFields: ReadonlyArray<keyof AskState> = ["textChatResponse"];

export function useAskChat(active: boolean): AskChatView {
  const [on] = useState(active);
  const storage = on ? useConversations() : noStorage;
  const latest = useRef<AskStorage>(storage);
  latest.current = storage;
  const [chat] = useState(() => new AskChat(() => latest.current, on));
  const chatScrollRef = useRef<HTMLDivElement | null>(null);
  const chatEndRef = useRef<HTMLDivElement | null>(null);
  const inputWindowSizeRef = useRef<{ width: number; height: number } | null>(null);

  useEffect(() => (on ? chat.start(subscribe) : undefined), [chat, on]);

  // A reply's chunks render once a frame; typing and the buttons at once.
  const state = useFramedSnapshot(chat.store.subscribe, chat.store.getState, streamedFields);
  return {
    ...state,
    setInputText: chat.setInputText,
    setIncludeListenContext: chat.setIncludeListenContext,
    handleSendText: chat.handleSendText,
    loadConversationIntoChat: chat.loadConversationIntoChat,
    chatScrollRef,
    chatEndRef,
    inputWindowSizeRef,
  };
}
