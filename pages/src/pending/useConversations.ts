import { useState } from "react";
import { conversationService, type ConversationRecord, type MessageRecord } from "../api/conversations";
import { logger } from "../lib/logger";

export type NewMessage = Omit<MessageRecord, "id">;

const message = (e: unknown, fixed: string) => (e instanceof Error && e.message ? e.message : typeof e === "string" && e ? e : fixed);

// Stand-in: the operations the chat pages call, each catching its own failure.
export function useConversations() {
  const [error, setError] = useState<string | null>(null);

  async function run<T>(what: string, fixed: string, fallback: T, op: () => Promise<T>): Promise<T> {
    setError(null);
    try {
      return await op();
    } catch (e) {
      logger.error(`❌ ${what} failed`, {}, e);
      setError(message(e, fixed));
      return fallback;
    }
  }

  return {
    error,
    createConversation: (title: string, type: string, first?: NewMessage): Promise<ConversationRecord | null> =>
      run("Conversation creation", "Erreur lors de la création", null, () => conversationService.createConversation(title, type, first)),
    addMessage: (conversationId: string, m: NewMessage): Promise<MessageRecord | null> =>
      run("Adding a message", "Erreur lors de l'ajout du message", null, () => conversationService.addMessage(conversationId, m)),
    renameConversation: (id: string, title: string): Promise<boolean> =>
      run("Rename", "Erreur lors du renommage", false, async () => {
        await conversationService.renameConversation(id, title);
        return true;
      }),
    generateTitle: async (messages: Array<{ role: string; content: string }>): Promise<string> => {
      try {
        return conversationService.generateSmartTitle(messages);
      } catch {
        return "Nouvelle conversation";
      }
    },
  };
}
