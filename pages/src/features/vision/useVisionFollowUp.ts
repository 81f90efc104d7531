import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { subscribe } from "../../api/core";
import { useConversations } from "../../components/conversations/useConversations";
import type { VisionStorage } from "./visionAnalysis";
import { VisionFollowUp, type FollowUpContext, type FollowUpState } from "./visionFollowUp";

export interface FollowUpInput extends FollowUpContext {
  activeConversationId: string | null;
  onActiveConversationIdChange(id: string | null): void;
}

export interface VisionFollowUpView extends FollowUpState {
  submit(): Promise<void>;
  clearMessages(): void;
  loadConversation: VisionFollowUp["loadConversation"];
}

export function useVisionFollowUp(input: FollowUpInput): VisionFollowUpView {
  const storage: VisionStorage = useConversations();
  const latest = useRef({ storage, input });
  latest.current = { storage, input };
  const [chat] = useState(
    () =>
      new VisionFollowUp(
        () => latest.current.storage,
        () => latest.current.input.activeConversationId,
        (id) => latest.current.input.onActiveConversationIdChange(id),
        () => latest.current.input,
      ),
  );
  useEffect(() => chat.start(subscribe), [chat]);

  // A new analysis starts the chat over; a finished one opens it.
  const wasAnalyzing = useRef(input.isAnalyzing);
  useEffect(() => {
    if (input.isAnalyzing && !wasAnalyzing.current) chat.analysisStarted();
    if (!input.isAnalyzing && wasAnalyzing.current) chat.analysisEnded(input.analysis);
    wasAnalyzing.current = input.isAnalyzing;
  }, [chat, input.isAnalyzing, input.analysis]);

  const state = useStore(chat.store);
  return { ...state, submit: chat.submit, clearMessages: chat.clearMessages, loadConversation: chat.loadConversation };
}
