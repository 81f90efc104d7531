import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { subscribe } from "../../../api/core";
import type { ChatViewMessage } from "../../../api/conversations";
import { ChatInterface } from "../../../components/chat/ChatInterface";
import { CrossIcon } from "../../../components/icons";
import { useI18n } from "../../../i18n/useI18n";
import { useToast } from "../../../lib/toast";
import { canApply, NoteChat } from "./noteChat";
import { RichTextViewer } from "./RichTextViewer";

// The chat that rewrites a manual note. Answers are HTML: they show through the note viewer, and
// "Apply" hands a finished one to the view unchanged. Closing the panel drops the conversation.
export function NoteChatPanel({ noteContent, onApply, onClose }: { noteContent: string; onApply: (html: string) => void; onClose: () => void }) {
  const { t } = useI18n();
  const toast = useToast();
  const content = useRef(noteContent);
  content.current = noteContent;
  const showError = useRef(toast.error);
  showError.current = toast.error;
  const [chat] = useState(() => new NoteChat(() => content.current, (text) => showError.current(text)));
  const state = useStore(chat.store);
  useEffect(() => chat.start(subscribe), [chat]);

  const streaming = state.messages.find((m) => m.id === state.answering);
  const shown: ChatViewMessage[] = state.messages
    .filter((m) => m !== streaming && (m.role === "user" || m.content !== ""))
    .map((m) => ({ id: m.id, from: m.role, content: m.content, timestamp: new Date(0) }));

  const renderAssistant = (text: string, message: ChatViewMessage | null) => (
    <div className="note-chat-answer">
      <RichTextViewer html={text} />
      {message && canApply({ id: message.id, role: "assistant", content: text }, state.answering) && (
        <button type="button" className="notes-pill note-chat-apply" onClick={() => onApply(text)}>
          {t("notes", "apply_suggestion", "Apply suggestion")}
        </button>
      )}
    </div>
  );

  return (
    <div className="note-chat-panel" data-testid="note-chat-panel">
      <header className="note-chat-header">
        <span>{t("notes", "improve_with_ai", "Improve with AI")}</span>
        <button type="button" className="note-chat-close" aria-label={t("common", "close", "Close")} onClick={onClose}>
          <CrossIcon />
        </button>
      </header>
      <ChatInterface
        messages={shown}
        textChatResponse={streaming?.content ?? ""}
        isTextChatting={state.answering !== null}
        inputText={state.input}
        setInputText={chat.setInput}
        onSubmit={() => void chat.send()}
        placeholder={t("notes", "improve_instruction_placeholder", "Make it shorter, add a summary...")}
        emptyStateTitle={t("notes", "improve_instruction_label", "What would you like to change? (optional)")}
        neutralUserMessages
        showModelSelector={false}
        showListenContext={false}
        inputRows={2}
        waitingLabel="…"
        renderAssistant={renderAssistant}
      />
    </div>
  );
}
