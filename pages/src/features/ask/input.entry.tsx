import { windowApi } from "../../api/windows";
import { logger } from "../../lib/logger";
import { InputWindow } from "./InputWindow";
import type { AskChatView } from "./useAskChat";

const close = windowApi.closeInputWindow;

// The root hands in its Ask state and the bar's close handler; the window also closes without one.
export default function AskView({ onClose = close, state: ask }: { onClose?: () => Promise<unknown> | void; state?: AskChatView }) {
  if (!ask) return null;
  return (
    <InputWindow
      isTextChatting={ask.isTextChatting}
      textChatResponse={ask.textChatResponse}
      inputText={ask.inputText}
      setInputText={ask.setInputText}
      onSendText={(text) => void ask.handleSendText(ask.includeListenContext, text)}
      inputWindowSizeRef={ask.inputWindowSizeRef}
      chatScrollRef={ask.chatScrollRef}
      chatEndRef={ask.chatEndRef}
      includeListenContext={ask.includeListenContext}
      setIncludeListenContext={ask.setIncludeListenContext}
      onClose={() => void Promise.resolve(onClose()).catch((e) => logger.error("❌ Failed to close window:", {}, e))}
      chatMessages={ask.chatMessages}
      activeConversationId={ask.activeConversationId}
      onConversationSelected={ask.loadConversationIntoChat}
    />
  );
}
