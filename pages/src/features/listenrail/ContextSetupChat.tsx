import type { ReactNode } from "react";
import { useStore } from "zustand";
import { ChatInterface } from "../../components/chat/ChatInterface";
import { useI18n } from "../../i18n/useI18n";
import type { SetupChat } from "./setupChat";
import { streamDisplay } from "./setupReply";

export interface ContextSetupChatProps {
  chat: SetupChat;
  toolbar?: ReactNode;
  toolbarEnd?: ReactNode;
  inputStart?: ReactNode;
  attachments?: ReactNode;
}

// The preparation chat inside the context panel, on the shared chat view.
export function ContextSetupChat({ chat, toolbar, toolbarEnd, inputStart, attachments }: ContextSetupChatProps) {
  const { t } = useI18n();
  const s = useStore(chat.store);
  return (
    <div className="rail-setup-chat" data-testid="rail-setup-chat" data-busy={s.busy}>
      <ChatInterface
        messages={s.messages}
        textChatResponse={streamDisplay(s.streamedText, s.busy)}
        isTextChatting={s.busy}
        inputText={s.inputText}
        setInputText={chat.setInputText}
        onSubmit={() => void chat.submit()}
        placeholder={t("listen", "context.chat_placeholder", "Ask for help preparing...")}
        neutralUserMessages
        showModelSelector={false}
        showListenContext={false}
        suggestions={s.choices}
        showSuggestions={s.choices.length > 0}
        onSuggestionClick={chat.pickChoice}
        suggestionVariant="subtle"
        extraToolbarContent={toolbar}
        extraInputContent={toolbarEnd}
        inputStartContent={inputStart}
        inputAttachmentPreview={attachments}
      />
    </div>
  );
}
