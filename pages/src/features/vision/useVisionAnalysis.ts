import { useEffect, useRef, useState } from "react";
import { subscribe } from "../../api/core";
import { currentWindow, windowApi } from "../../api/windows";
import { useConversations } from "../../components/conversations/useConversations";
import { logger } from "../../lib/logger";
import { readStoredText } from "../../lib/storedValue";
import { useToast } from "../../lib/toast";
import { LAST_RESPONSE_KEY, VisionAnalysis, type VisionConversation, type VisionState, type VisionStorage } from "./visionAnalysis";
import { useFramedSnapshot } from "../../hooks/useFramedSnapshot";

export const FIRST_ANALYSIS_DELAY_MS = 500;

export interface VisionAnalysisView extends VisionState {
  handleAutoCaptureAndAnalyze(prompt?: string, automatic?: boolean): Promise<void>;
  handleAnalyzeWithPrompt(prompt?: string): Promise<void>;
  setChatResponse(text: string): void;
  setVisionConversationId(id: string | null): void;
  // Where the analysis and its follow-ups are kept.
  conversation: VisionConversation;
  // The Vision window is shown; auto mode analyses only then.
  isWindowVisible: boolean;
  customPrompt: string;
  setCustomPrompt(text: string): void;
  contextWindowSizeRef: { current: { width: number; height: number } | null };
}

const noStorage: VisionStorage = {
  createConversation: async () => null,
  addMessage: async () => null,
  generateTitle: async () => "Nouvelle conversation",
};

export const readLastResponse = (): string => readStoredText(LAST_RESPONSE_KEY) ?? "";

// Run by the root of every window; it captures, listens and stores only where `active` held at
// the first render (the Vision window).
const streamedFields: ReadonlyArray<keyof VisionState> = ["chatResponse"];

export function useVisionAnalysis(active: boolean): VisionAnalysisView {
  const [on] = useState(active);
  const storage = on ? useConversations() : noStorage;
  const latest = useRef<VisionStorage>(storage);
  latest.current = storage;
  const toast = useToast();
  const warn = useRef(toast.warning);
  warn.current = toast.warning;
  const [restored] = useState(() => (on ? readLastResponse() : ""));
  const [analysis] = useState(() => new VisionAnalysis(() => latest.current, (m) => warn.current(m), on, { chatResponse: restored }));
  const [customPrompt, setCustomPrompt] = useState("");
  const [isWindowVisible, setWindowVisible] = useState(true);
  const contextWindowSizeRef = useRef<{ width: number; height: number } | null>(null);
  // A reply's chunks render once a frame; typing and the buttons at once.
  const state = useFramedSnapshot(analysis.store.subscribe, analysis.store.getState, streamedFields);

  useEffect(() => (on ? analysis.start(subscribe) : undefined), [analysis, on]);

  useEffect(() => {
    if (!on) return;
    let alive = true;
    currentWindow.isVisible().then(
      (v) => alive && setWindowVisible(v === true),
      (e) => logger.warn("Window visibility unknown", { error: String(e) }),
    );
    const stop = subscribe(() =>
      windowApi.onWindowVisibilityChanged((p) => {
        if (p?.window !== "context") return;
        setWindowVisible(p.visible === true);
        if (p.visible !== true) analysis.clear();
      }),
    );
    return () => {
      alive = false;
      stop();
    };
  }, [analysis, on]);

  // An analysis kept over a reload stays; otherwise the window opens on a fresh one.
  useEffect(() => {
    if (!on || restored.trim()) return;
    const timer = setTimeout(() => void analysis.handleAutoCaptureAndAnalyze(undefined, true), FIRST_ANALYSIS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [analysis, on, restored]);

  useEffect(() => {
    if (!on || state.chatResponseIsError || !state.chatResponse.trim()) return;
    try {
      localStorage.setItem(LAST_RESPONSE_KEY, state.chatResponse);
    } catch (e) {
      logger.warn("The analysis could not be kept for a reload", { error: String(e) });
    }
  }, [on, state.chatResponse, state.chatResponseIsError]);

  return {
    ...state,
    handleAutoCaptureAndAnalyze: analysis.handleAutoCaptureAndAnalyze,
    handleAnalyzeWithPrompt: analysis.handleAnalyzeWithPrompt,
    setChatResponse: analysis.setChatResponse,
    setVisionConversationId: analysis.setVisionConversationId,
    conversation: analysis.conversation,
    isWindowVisible,
    customPrompt,
    setCustomPrompt,
    contextWindowSizeRef,
  };
}
