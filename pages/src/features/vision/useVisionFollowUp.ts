import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { subscribe } from "../../api/core";
import type { VisionConversation } from "./visionAnalysis";
import { VisionFollowUp, type FollowUpContext, type FollowUpState } from "./visionFollowUp";

export interface FollowUpInput extends FollowUpContext {
  // The root's: the analysis writes to it too.
  conversation: VisionConversation;
  onActiveConversationIdChange(id: string | null): void;
}

export interface VisionFollowUpView extends FollowUpState {
  submit(): Promise<void>;
  clearMessages(): void;
  loadConversation: VisionFollowUp["loadConversation"];
}

export function useVisionFollowUp(input: FollowUpInput): VisionFollowUpView {
  const latest = useRef(input);
  latest.current = input;
  const [chat] = useState(
    () =>
      new VisionFollowUp(
        input.conversation,
        (id) => latest.current.onActiveConversationIdChange(id),
        () => latest.current,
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
