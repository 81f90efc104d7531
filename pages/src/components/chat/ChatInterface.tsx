import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { isBridgeAvailable, subscribe } from "../../api/core";
import { isConversationRecord, type ChatViewMessage, type ConversationRecord } from "../../api/conversations";
import { pageEvents, type HistoryOwner } from "../../api/pageEvents";
import { windowApi } from "../../api/windows";
import { useI18n } from "../../i18n/useI18n";
import { canAnimate, ease } from "../../lib/easing";
import { logger } from "../../lib/logger";
import { Response } from "../Response";
import { DorvLogo } from "../DorvLogo";
import { Tooltip } from "../Tooltip";
import { AskModelSelector } from "./AskModelSelector";
import { FollowEnd } from "../fit/useFollowEnd";
import { chatListItems, isChatEmpty, STICK_DISTANCE, type ChatListItem } from "./chatList";
import { kindOf, type ModelContext } from "./models";
import "./chat.css";

export interface ChatInterfaceProps {
  messages?: ChatViewMessage[];
  textChatResponse?: string;
  isTextChatting?: boolean;
  chatResponse?: string;
  isCapturing?: boolean;
  isAnalyzing?: boolean;
  inputText: string;
  setInputText: (text: string) => void;
  onSubmit: () => void;
  chatScrollRef?: RefObject<HTMLDivElement>;
  chatEndRef?: RefObject<HTMLDivElement>;
  placeholder?: string;
  emptyStateTitle?: string;
  emptyStateDescription?: string;
  neutralUserMessages?: boolean;
  showModelSelector?: boolean;
  modelContext?: ModelContext;
  showListenContext?: boolean;
  includeListenContext?: boolean;
  onIncludeListenContextChange?: (include: boolean) => void;
  showConversationSidebar?: boolean;
  historyWindowAnchor?: HistoryOwner;
  onConversationSelected?: (conversation: ConversationRecord) => void;
  showVisionRefresh?: boolean;
  onVisionRefresh?: () => void;
  suggestions?: string[];
  showSuggestions?: boolean;
  onSuggestionClick?: (suggestion: string) => void;
  suggestionVariant?: string;
  extraToolbarContent?: ReactNode;
  extraInputContent?: ReactNode;
  inputStartContent?: ReactNode;
  inputAttachmentPreview?: ReactNode;
  inputRows?: number;
  // Shows an assistant text in place of the markdown view: a finished message, or the stream (null).
  renderAssistant?: (text: string, message: ChatViewMessage | null) => ReactNode;
  // The waiting bubble's label before the first word, in place of "Thinking...".
  waitingLabel?: string;
}

// True once `active` has held for `ms` without a break.
function useDueAfter(active: boolean, ms: number): boolean {
  const [due, setDue] = useState(false);
  useEffect(() => {
    setDue(false);
    if (!active) return;
    const t = setTimeout(() => setDue(true), ms);
    return () => clearTimeout(t);
  }, [active, ms]);
  return due && active;
}

function AssistantAvatar({ waiting }: { waiting: boolean }) {
  return (
    <span className="chat-avatar chat-avatar-assistant">
      <DorvLogo size={24} stroke={1.5} dot={7} cycleMs={600} sliding={waiting} />
    </span>
  );
}

function Bubble({ from, neutral, children }: { from: "user" | "assistant"; neutral?: boolean; children: ReactNode }) {
  return (
    <div className={`chat-row chat-row-${from}`} data-from={from}>
      {from === "assistant" ? <AssistantAvatar waiting={false} /> : null}
      <div className={`chat-bubble chat-bubble-${from}`}>{children}</div>
      {from === "user" ? <span className={neutral ? "chat-avatar chat-avatar-user neutral" : "chat-avatar chat-avatar-user"}>ME</span> : null}
    </div>
  );
}

function Waiting({ label, hint }: { label: string; hint?: string }) {
  return (
    <div className="chat-row chat-row-assistant" data-from="assistant" data-testid="chat-waiting">
      <AssistantAvatar waiting />
      <div className="chat-bubble chat-bubble-assistant chat-waiting">
        <span>{label}</span>
        {hint ? <span className="chat-slow-hint">{hint}</span> : null}
      </div>
    </div>
  );
}

// Each new list of suggestions fades in, chip after chip.
function SuggestionChips({ suggestions, variant, onClick }: { suggestions: string[]; variant: string; onClick?: (s: string) => void }) {
  const row = useRef<HTMLDivElement>(null);
  const key = suggestions.join("\u0000");
  useLayoutEffect(() => {
    const chips = row.current ? [...row.current.children] : [];
    chips.forEach((chip, i) => {
      if (!canAnimate(chip)) return;
      chip.animate(
        [
          { opacity: 0, transform: "scale(0.8)", filter: "blur(20px)" },
          { opacity: 1, transform: "scale(1)", filter: "blur(0px)" },
        ],
        { duration: 700, delay: i * 120, easing: ease["power2.out"], fill: "backwards" },
      );
    });
  }, [key]);
  return (
    <div ref={row} className="chat-suggestions" data-testid="chat-suggestions">
      {suggestions.map((s) => (
        <button key={s} type="button" className={`chat-chip chat-chip-${variant}`} onClick={() => onClick?.(s)}>
          {s}
        </button>
      ))}
    </div>
  );
}

const EarIcon = ({ off }: { off: boolean }) => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
    <path d="M6 8.5a6 6 0 1 1 12 0c0 6-6 6-6 10a3.5 3.5 0 1 1-7 0" />
    <path d="M15 8.5a3 3 0 1 0-6 0" />
    {off ? <path d="M3 3l18 18" /> : null}
  </svg>
);
const HistoryIcon = () => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
    <path d="M3 12a9 9 0 1 0 3-6.7L3 8" />
    <path d="M3 3v5h5M12 7v5l4 2" />
  </svg>
);
const RefreshIcon = () => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
    <path d="M21 12a9 9 0 1 1-3-6.7L21 8" />
    <path d="M21 3v5h-5" />
  </svg>
);
const SendIcon = () => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <path d="M12 19V5M5 12l7-7 7 7" />
  </svg>
);

// The chat view of the Ask, Vision and Listen rail pages.
export function ChatInterface({
  messages = [],
  textChatResponse = "",
  isTextChatting = false,
  chatResponse = "",
  isCapturing = false,
  isAnalyzing = false,
  inputText,
  setInputText,
  onSubmit,
  chatScrollRef,
  chatEndRef,
  placeholder,
  emptyStateTitle,
  emptyStateDescription,
  neutralUserMessages = false,
  showModelSelector = true,
  modelContext = "text",
  showListenContext = true,
  includeListenContext,
  onIncludeListenContextChange,
  showConversationSidebar = false,
  historyWindowAnchor = "input",
  onConversationSelected,
  showVisionRefresh = false,
  onVisionRefresh,
  suggestions = [],
  showSuggestions = true,
  onSuggestionClick,
  suggestionVariant = "secondary",
  extraToolbarContent,
  extraInputContent,
  inputStartContent,
  inputAttachmentPreview,
  inputRows = 1,
  renderAssistant,
  waitingLabel,
}: ChatInterfaceProps) {
  const { t } = useI18n();
  const ownScroll = useRef<HTMLDivElement>(null);
  const ownEnd = useRef<HTMLDivElement>(null);
  const scrollRef = chatScrollRef ?? ownScroll;
  const endRef = chatEndRef ?? ownEnd;
  const [composing, setComposing] = useState(false);
  const [ownInclude, setOwnInclude] = useState(true);
  const include = includeListenContext ?? ownInclude;
  const setInclude = onIncludeListenContextChange ?? setOwnInclude;
  const [historyOpen, setHistoryOpen] = useState(false);
  const busy = isTextChatting || isCapturing || isAnalyzing;

  const textSlow = useDueAfter(isTextChatting && !textChatResponse, 3_500);
  const visionSlow = useDueAfter(isAnalyzing && !chatResponse, 4_500);
  const state = { messages, textChatResponse, isTextChatting, chatResponse, isCapturing, isAnalyzing };
  const items = chatListItems({ ...state, textSlow, visionSlow });

  // The list follows its end while the user has not scrolled away from it; each new stream brings it back.
  // A scroll event may come after the reply grew again: the follower tells it from the user's own.
  const [follow] = useState(() => new FollowEnd(STICK_DISTANCE));
  const wasBusy = useRef(busy);
  if (busy && !wasBusy.current) follow.restart(null);
  wasBusy.current = busy;
  useEffect(() => {
    if (!follow.following) return;
    let second = 0;
    const toEnd = () => {
      const el = scrollRef.current;
      if (el) follow.grew(el);
    };
    const first = requestAnimationFrame(() => {
      toEnd();
      second = requestAnimationFrame(toEnd);
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [chatResponse, textChatResponse, messages.length, isTextChatting, isCapturing, isAnalyzing, scrollRef]);

  const onHistoryPick = useRef(onConversationSelected);
  onHistoryPick.current = onConversationSelected;
  useEffect(() => {
    if (!showConversationSidebar || !isBridgeAvailable()) return;
    return subscribe(() =>
      pageEvents.onConversationSelected((payload) => {
        if (!isConversationRecord(payload)) return logger.warn("Ignored a picked conversation that is not a conversation record");
        setHistoryOpen(false);
        onHistoryPick.current?.(payload);
      }),
    );
  }, [showConversationSidebar]);

  // The history window is put away with this one: hidden and shown again, the toggle starts closed.
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden") setHistoryOpen(false);
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, []);

  const toggleHistory = () => {
    const open = !historyOpen;
    setHistoryOpen(open);
    const context = historyWindowAnchor === "context";
    const run = open ? (context ? windowApi.openContextHistoryWindow : windowApi.openInputHistoryWindow) : context ? windowApi.closeContextHistoryWindow : windowApi.closeInputHistoryWindow;
    void run().catch((e) => logger.error("❌ History window toggle failed", {}, e));
  };

  const canSubmit = () => !busy && !composing && inputText.trim() !== "";
  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    if (canSubmit()) onSubmit();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    e.preventDefault();
    if ((e.nativeEvent as globalThis.KeyboardEvent).isComposing) return;
    submit();
  };

  const renderItem = (item: ChatListItem, i: number) => {
    switch (item.kind) {
      case "analysis":
      case "analysis-stream":
        return (
          <Bubble key={item.kind} from="assistant">
            <Response text={item.text} />
          </Bubble>
        );
      case "vision-waiting":
        return <Waiting key={item.kind} label={item.label === "capturing" ? t("context", "vision_status_capturing", "Capturing screen…") : t("common", "thinking", "Thinking...")} hint={item.slow ? t("context", "vision_slow_hint", "Still analyzing screenshot details...") : undefined} />;
      case "message":
        return (
          <Bubble key={item.message.id} from={item.message.from} neutral={neutralUserMessages}>
            {item.message.from === "user" ? (
              <div className="chat-plain">{item.message.content}</div>
            ) : renderAssistant ? (
              renderAssistant(item.message.content, item.message)
            ) : (
              <Response text={item.message.content} />
            )}
          </Bubble>
        );
      case "stream":
        return (
          <Bubble key="stream" from="assistant">
            <div data-testid="chat-stream">{renderAssistant ? renderAssistant(item.text, null) : <Response text={item.text} />}</div>
          </Bubble>
        );
      case "waiting":
        return <Waiting key="waiting" label={waitingLabel ?? t("common", "thinking", "Thinking...")} hint={item.slow ? t("context", "text_slow_hint", "First token is slower than usual, response is on the way...") : undefined} />;
      case "end":
        return <div key={`end-${i}`} ref={endRef} className="chat-end" />;
    }
  };

  const empty = isChatEmpty(state);
  const listenTip = include ? t("input", "listen_context_enabled", "Listen context enabled - AI will see the current transcript") : t("input", "listen_context_disabled", "Listen context disabled");
  const historyTip = historyOpen ? t("conversations", "close_sidebar", "Close sidebar") : t("conversations", "open_sidebar", "Open sidebar");
  const refreshTip = t("context", "new_analysis", "New analysis");

  return (
    <div className="chat-interface">
      <div className="chat-body">
        <div
          ref={scrollRef}
          className="chat-messages"
          role="log"
          data-testid="chat-messages"
          onScroll={(e) => {
            follow.scrolled(e.currentTarget);
          }}
        >
          {items.map(renderItem)}
        </div>
        {empty && emptyStateTitle ? (
          <div className="chat-empty" data-testid="chat-empty">
            <div className="chat-empty-title">{emptyStateTitle}</div>
            {emptyStateDescription ? <div className="chat-empty-description">{emptyStateDescription}</div> : null}
          </div>
        ) : null}
      </div>
      <div className="chat-input-section" data-testid="chat-input-section">
        {showSuggestions && suggestions.length > 0 ? <SuggestionChips suggestions={suggestions} variant={suggestionVariant} onClick={onSuggestionClick} /> : null}
        {inputAttachmentPreview}
        <form className="chat-form" onSubmit={submit}>
          <div className="chat-input-row">
            {inputStartContent}
            <textarea
              className="chat-input"
              rows={inputRows}
              value={inputText}
              placeholder={placeholder ?? t("input", "chat_placeholder", "Type your message...")}
              aria-label={placeholder ?? t("input", "chat_placeholder", "Type your message...")}
              data-testid="chat-input"
              onInput={(e) => setInputText(e.currentTarget.value)}
              onKeyDown={onKeyDown}
              onCompositionStart={() => setComposing(true)}
              onCompositionEnd={() => setComposing(false)}
            />
            <button type="submit" className="chat-send" aria-label={t("input", "send", "Send")} disabled={!canSubmit()} data-testid="chat-send">
              <SendIcon />
            </button>
          </div>
          <div className="chat-toolbar">
            {showListenContext ? (
              <Tooltip label={listenTip}>
                <button type="button" className={include ? "chat-tool active" : "chat-tool"} aria-label={listenTip} aria-pressed={include} disabled={busy} data-testid="chat-listen-context" onClick={() => setInclude(!include)}>
                  <EarIcon off={!include} />
                </button>
              </Tooltip>
            ) : null}
            {showConversationSidebar ? (
              <Tooltip label={historyTip}>
                <button type="button" className={historyOpen ? "chat-tool active" : "chat-tool"} aria-label={historyTip} aria-pressed={historyOpen} data-testid="chat-history" onClick={toggleHistory}>
                  <HistoryIcon />
                </button>
              </Tooltip>
            ) : null}
            {showVisionRefresh ? (
              <Tooltip label={refreshTip}>
                <button type="button" className={isCapturing || isAnalyzing ? "chat-tool spinning" : "chat-tool"} aria-label={refreshTip} disabled={busy} data-testid="chat-vision-refresh" onClick={() => onVisionRefresh?.()}>
                  <RefreshIcon />
                </button>
              </Tooltip>
            ) : null}
            {showModelSelector ? <AskModelSelector context={kindOf(modelContext)} disabled={busy} /> : null}
            {extraToolbarContent}
            <span className="chat-toolbar-end">{extraInputContent}</span>
          </div>
        </form>
      </div>
    </div>
  );
}
