import { useEffect, useRef, useState } from "react";
import { subscribe } from "../../api/core";
import type { VisionConversation } from "./visionAnalysis";
import { VisionFollowUp, type FollowUpContext, type FollowUpState } from "./visionFollowUp";
import { useFramedSnapshot } from "../../hooks/useFramedSnapshot";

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

const streamedFields: ReadonlyArray<keyof FollowUpState> = ["textChatResponse"];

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

  // A reply's chunks render once a frame; typing and the buttons at once.
  const state = useFramedSnapshot(chat.store.subscribe, chat.store.getState, streamedFields);
  return { ...state, submit: chat.submit, clearMessages: chat.clearMessages, loadConversation: chat.loadConversation };
}
