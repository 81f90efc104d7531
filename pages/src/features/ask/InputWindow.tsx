import { useRef, type RefObject } from "react";
import type { ChatViewMessage, ConversationRecord } from "../../api/conversations";
import { ChatInterface } from "../../components/chat/ChatInterface";
import { WindowTitlebar } from "../../components/WindowTitlebar";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { ResizeHandle } from "../../components/fit/ResizeHandle";
import { resizeWindowHeight } from "../../components/fit/resizeWindow";
import { useAutoResize } from "../../components/fit/useAutoResize";
import { askFitHeight } from "./askFit";
import "./ask.css";

export interface InputWindowProps {
  isTextChatting: boolean;
  textChatResponse: string;
  inputText: string;
  setInputText: (text: string) => void;
  onSendText: (text: string) => void;
  inputWindowSizeRef?: { current: { width: number; height: number } | null };
  chatScrollRef?: RefObject<HTMLDivElement>;
  chatEndRef?: RefObject<HTMLDivElement>;
  includeListenContext: boolean;
  setIncludeListenContext: (include: boolean) => void;
  onClose?: () => void;
  chatMessages: ChatViewMessage[];
  activeConversationId: string | null;
  onConversationSelected: (conversation: ConversationRecord) => void;
}

// A part's height, or nothing when the part is not there.
const heightOf = (el: Element | null | undefined, scroll = false) => (el instanceof HTMLElement ? (scroll ? el.scrollHeight : el.offsetHeight) : undefined);

export function InputWindow(props: InputWindowProps) {
  const { t } = useI18n();
  const { isTextChatting, textChatResponse, chatMessages } = props;
  const page = useRef<HTMLDivElement>(null);
  const userResized = useRef(false);

  const status = isTextChatting
    ? textChatResponse
      ? { tone: "responding", text: t("context", "ask_status_responding", "Responding…") }
      : { tone: "thinking", text: t("context", "ask_status_thinking", "Thinking…") }
    : { tone: "ready", text: t("context", "ask_status_ready", "Ready") };

  const submit = () => {
    if (isTextChatting) return;
    const text = props.inputText.trim();
    if (!text) return;
    props.setInputText("");
    props.onSendText(text);
  };

  const fit = () => {
    if (userResized.current) return;
    const root = page.current;
    const height = askFitHeight(
      {
        titleBar: heightOf(root?.querySelector("[data-testid=window-titlebar]")),
        inputSection: heightOf(root?.querySelector("[data-testid=chat-input-section]")),
        messageList: heightOf(root?.querySelector("[data-testid=chat-messages]"), true),
      },
      window.innerHeight,
    );
    if (height === null) return;
    if (props.inputWindowSizeRef) props.inputWindowSizeRef.current = { width: window.innerWidth, height };
    void resizeWindowHeight(height).catch((e) => logger.error("❌ Ask window fit failed", {}, e));
  };
  const answer = textChatResponse;
  useAutoResize({
    triggerResize: fit,
    deps: [answer !== "", chatMessages.length, answer.length, Math.floor(answer.length / 50)],
    isRealtime: isTextChatting,
    initialDelayMs: 300,
    throttleMs: 150,
  });

  return (
    <div ref={page} className="ask-window" data-testid="view-input">
      <WindowTitlebar title={t("windows", "ask_title", "Ask")} onClose={props.onClose} />
      <div className="ask-status" role="status" data-testid="ask-status" data-tone={status.tone}>
        <span className={`ask-status-dot ${status.tone}`} />
        <span>{status.text}</span>
      </div>
      <ChatInterface
        messages={chatMessages}
        textChatResponse={textChatResponse}
        isTextChatting={isTextChatting}
        inputText={props.inputText}
        setInputText={props.setInputText}
        onSubmit={submit}
        chatScrollRef={props.chatScrollRef}
        chatEndRef={props.chatEndRef}
        modelContext="text"
        placeholder={t("context", "ask_placeholder", "Ask anything...")}
        emptyStateTitle={t("context", "ask_empty_title", "What can I help you with?")}
        emptyStateDescription={t("context", "ask_empty_description", "Ask a question, Dorv answers right away.")}
        neutralUserMessages
        showListenContext
        includeListenContext={props.includeListenContext}
        onIncludeListenContextChange={props.setIncludeListenContext}
        showConversationSidebar
        historyWindowAnchor="input"
        onConversationSelected={props.onConversationSelected}
      />
      <div className="ask-resize" data-testid="ask-resize">
        <ResizeHandle minWidth={400} maxWidth={1200} minHeight={200} maxHeight={800} onResizeStart={() => (userResized.current = true)} />
      </div>
    </div>
  );
}
