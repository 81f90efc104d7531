// Stand-in for the conversation hook: the three operations the Listen page uses, straight over the
// conversation service, failures logged and answered with null.
import { useMemo } from "react";
import { conversationService, type MessageRecord } from "../api/conversations";
import { logger } from "../lib/logger";

type Message = Omit<MessageRecord, "id">;

export function useConversations() {
  return useMemo(
    () => ({
      createConversation: (title: string, type: string, firstMessage?: Message) =>
        conversationService.createConversation(title, type, firstMessage).catch((e) => (logger.error("create", {}, e), null)),
      addMessage: (conversationId: string, message: Message) =>
        conversationService.addMessage(conversationId, message).catch((e) => (logger.error("add", {}, e), null)),
      generateTitle: async (messages: Array<{ role: string; content: string }>) => conversationService.generateSmartTitle(messages),
    }),
    [],
  );
}
