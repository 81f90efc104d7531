import { useEffect, useRef, useState } from "react";
import type { ConversationRecord } from "../../api/conversations";
import { ChatInterface } from "../../components/chat/ChatInterface";
import { DorvLogo } from "../../components/DorvLogo";
import { ResizeHandle } from "../../components/fit/ResizeHandle";
import { resizeWindowHeight } from "../../components/fit/resizeWindow";
import { useAutoResize } from "../../components/fit/useAutoResize";
import { VisionModeChoice, type AnalyzeMode } from "../../components/chat/VisionModeChoice";
import { WindowTitlebar } from "../../components/WindowTitlebar";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { useVisionFollowUp } from "./useVisionFollowUp";
import { readMode, TICKET_GAP_MS, writeMode, type VisionConversation } from "./visionAnalysis";
import { VisionHeightFit } from "./visionFit";
import "./vision.css";

export interface ContextWindowProps {
  isCapturing: boolean;
  isAnalyzing: boolean;
  customPrompt: string;
  setCustomPrompt: (text: string) => void;
  chatResponse: string;
  // chatResponse holds an error text, not an analysis.
  chatResponseIsError?: boolean;
  // `automatic`: asked by automatic mode, not by the user.
  onAnalyzeClick: (automatic?: boolean) => void | Promise<void>;
  contextWindowSizeRef?: { current: { width: number; height: number } | null };
  onClose?: () => void;
  activeConversationId: string | null;
  onActiveConversationIdChange: (id: string | null) => void;
  // Where the root keeps the analysis; the follow-ups go into the same conversation.
  conversation: VisionConversation;
  isWindowVisible?: boolean;
}

const heightOf = (el: Element | null | undefined, scroll = false) => (el instanceof HTMLElement ? (scroll ? el.scrollHeight : el.offsetHeight) : undefined);

export function ContextWindow(props: ContextWindowProps) {
  const { t } = useI18n();
  const { isCapturing, isAnalyzing, chatResponse, isWindowVisible = true } = props;
  const [mode, setMode] = useState<AnalyzeMode>(readMode);
  const analysis = props.chatResponseIsError ? "" : chatResponse;
  const followUp = useVisionFollowUp({
    analysis,
    isCapturing,
    isAnalyzing,
    inputText: props.customPrompt,
    setInputText: props.setCustomPrompt,
    conversation: props.conversation,
    onActiveConversationIdChange: props.onActiveConversationIdChange,
  });
  const busy = isCapturing || isAnalyzing || followUp.isTextChatting;
  const analyze = useRef(props.onAnalyzeClick);
  analyze.current = props.onAnalyzeClick;
  const clear = useRef(followUp.clearMessages);
  clear.current = followUp.clearMessages;

  // Auto mode analyses whenever the shown window has nothing on screen; the ticket's gap paces the
  // attempts. An error text counts as shown, so a failure is not retried on its own. The window's
  // stream events carry no stream of their own, so an analysis waits for a follow-up's reply to end.
  const nothingShown = !chatResponse.trim();
  const chatting = followUp.isTextChatting;
  useEffect(() => {
    if (mode !== "auto" || !isWindowVisible || !nothingShown || isCapturing || isAnalyzing || chatting) return;
    const attempt = () => {
      clear.current();
      void analyze.current(true);
    };
    attempt();
    const timer = setInterval(attempt, TICKET_GAP_MS);
    return () => clearInterval(timer);
  }, [mode, isWindowVisible, nothingShown, isCapturing, isAnalyzing, chatting]);

  const pickMode = (next: AnalyzeMode) => {
    writeMode(next);
    setMode(next);
  };

  const status = isCapturing
    ? { tone: "capturing", text: t("context", "vision_status_capturing", "Capturing screen…") }
    : isAnalyzing
      ? { tone: "analyzing", text: t("context", "vision_status_analyzing", "Analyzing…") }
      : followUp.isTextChatting
        ? { tone: "responding", text: t("context", "vision_status_responding", "Responding…") }
        : { tone: "ready", text: t("context", "vision_status_ready", "Ready") };

  const page = useRef<HTMLDivElement>(null);
  const userResized = useRef(false);
  const [fitter] = useState(() => new VisionHeightFit());
  const fit = () => {
    if (userResized.current) return;
    const root = page.current;
    const height = fitter.next({
      titleBar: heightOf(root?.querySelector("[data-testid=window-titlebar]")),
      inputSection: heightOf(root?.querySelector("[data-testid=chat-input-section]")),
      messageList: heightOf(root?.querySelector("[data-testid=chat-messages]"), true),
    });
    if (height === null) return;
    if (props.contextWindowSizeRef) props.contextWindowSizeRef.current = { width: window.innerWidth, height };
    void resizeWindowHeight(height).catch((e) => logger.error("❌ Vision window fit failed", {}, e));
  };
  useAutoResize({
    triggerResize: fit,
    deps: [chatResponse, followUp.textChatResponse, followUp.messages.length],
    isRealtime: isAnalyzing || followUp.isTextChatting,
    initialDelayMs: 300,
    throttleMs: 100,
  });

  const modeChoice = <VisionModeChoice mode={mode} onChange={pickMode} disabled={busy} />;

  const showChat = chatResponse !== "" || mode === "on-question";
  return (
    <div ref={page} className="vision-window" data-testid="view-context" data-mode={mode}>
      <WindowTitlebar title={t("windows", "vision_title", "Vision")} onClose={props.onClose} />
      <div className="vision-status" role="status" data-testid="vision-status" data-tone={status.tone}>
        <span className={`vision-status-dot ${status.tone}`} />
        <span>{status.text}</span>
      </div>
      {showChat ? (
        <ChatInterface
          messages={followUp.messages}
          textChatResponse={followUp.textChatResponse}
          isTextChatting={followUp.isTextChatting}
          chatResponse={chatResponse}
          isCapturing={isCapturing}
          isAnalyzing={isAnalyzing}
          inputText={props.customPrompt}
          setInputText={props.setCustomPrompt}
          onSubmit={() => void followUp.submit()}
          modelContext="vision-response"
          placeholder={t("context", "vision_placeholder", "Ask about your screen...")}
          emptyStateTitle={t("context", "vision_empty_title", "Analyze your screen")}
          emptyStateDescription={t("context", "vision_empty_description", "Dorv captures your screen and explains what it sees.")}
          neutralUserMessages
          showListenContext={false}
          showModelSelector
          showConversationSidebar
          historyWindowAnchor="context"
          onConversationSelected={(c: ConversationRecord) => followUp.loadConversation(c)}
          showVisionRefresh
          onVisionRefresh={() => {
            followUp.clearMessages();
            void props.onAnalyzeClick();
          }}
          showSuggestions={false}
          extraToolbarContent={modeChoice}
        />
      ) : (
        <div className="vision-waiting" data-testid="vision-waiting">
          <div className="vision-waiting-mode">{modeChoice}</div>
          <div className="vision-placeholder">
            {isCapturing || isAnalyzing ? <DorvLogo size={22} dot={6} sliding cycleMs={600} /> : null}
            <span>
              {isCapturing
                ? t("context", "vision_status_capturing", "Capturing screen…")
                : isAnalyzing
                  ? t("context", "analyzing", "Analyzing...")
                  : t("context", "waiting_analysis", "Waiting for first analysis...")}
            </span>
          </div>
        </div>
      )}
      <div className="vision-resize" data-testid="vision-resize">
        <ResizeHandle minWidth={400} maxWidth={1200} minHeight={200} maxHeight={800} onResizeStart={() => (userResized.current = true)} />
      </div>
    </div>
  );
}
