import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  conversationService,
  newConversationTitle,
  type ConversationFilter,
  type ConversationRecord,
  type ConversationStats,
  type MessageRecord,
} from "../../api/conversations";
import { rejectionText } from "../../api/errors";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";

type Operation = "load" | "create" | "addMessage" | "rename" | "delete" | "pin" | "link" | "cleanup";

// What an operation's failure says when the failure carries no text of its own.
function fallbackText(t: (namespace: string, key: string, fallback: string) => string, op: Operation): string {
  switch (op) {
    case "load":
      return t("conversations", "error_load", "Erreur lors du chargement");
    case "create":
      return t("conversations", "error_create", "Erreur lors de la création");
    case "addMessage":
      return t("conversations", "error_add_message", "Erreur lors de l'ajout du message");
    case "rename":
      return t("conversations", "error_rename", "Erreur lors du renommage");
    case "delete":
      return t("conversations", "error_delete", "Erreur lors de la suppression");
    case "pin":
      return t("conversations", "error_pin", "Erreur lors de l'épinglage");
    case "link":
      return t("conversations", "error_link", "Erreur lors du lien avec la note");
    case "cleanup":
      return t("conversations", "error_cleanup", "Erreur lors du nettoyage");
  }
}

export type NewMessage = Omit<MessageRecord, "id">;

// One window's list of conversations with its edits. Each use holds a list of its own, loaded when it
// mounts; it does not follow the store's events, so a change made elsewhere shows after a reload.
export function useConversations() {
  const { t } = useI18n();
  const [conversations, setConversations] = useState<ConversationRecord[]>([]);
  const [stats, setStats] = useState<ConversationStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const listRef = useRef(conversations);
  listRef.current = conversations;
  const tRef = useRef(t);
  tRef.current = t;

  const failed = useCallback((op: Operation, e: unknown) => {
    logger.error(`❌ Conversation operation failed: ${op}`, {}, e);
    setError(rejectionText(e) || fallbackText(tRef.current, op));
  }, []);

  // Replaces one listed conversation; nothing when it is not listed.
  const update = useCallback((id: string, change: (c: ConversationRecord) => ConversationRecord) => {
    setConversations((list) => list.map((c) => (c.id === id ? change(c) : c)));
  }, []);

  // Stats refresh in the background: their failure is only logged and leaves the error alone.
  const loadStats = useCallback(async () => {
    try {
      setStats(await conversationService.getStats());
    } catch (e) {
      logger.error("❌ Conversation stats failed", {}, e);
    }
  }, []);

  const loadConversations = useCallback(
    async (filters?: ConversationFilter) => {
      setLoading(true);
      setError(null);
      try {
        const list = await conversationService.fetchConversations(filters);
        setConversations(list);
        logger.info("Conversations loaded", { count: list.length });
      } catch (e) {
        failed("load", e);
      } finally {
        setLoading(false);
      }
    },
    [failed],
  );

  const createConversation = useCallback(
    async (title: string, type: string, firstMessage?: NewMessage): Promise<ConversationRecord | null> => {
      setError(null);
      try {
        const created = await conversationService.createConversation(title, type, firstMessage);
        setConversations((list) => [created, ...list]);
        logger.info("Conversation created", { id: created.id, type });
        void loadStats();
        return created;
      } catch (e) {
        failed("create", e);
        return null;
      }
    },
    [failed, loadStats],
  );

  const addMessage = useCallback(
    async (conversationId: string, message: NewMessage): Promise<MessageRecord | null> => {
      setError(null);
      try {
        const stored = await conversationService.addMessage(conversationId, message);
        const now = Date.now();
        const tokens = stored.metadata?.tokensUsed ?? message.metadata?.tokensUsed ?? 0;
        update(conversationId, (c) => ({
          ...c,
          messages: [...c.messages, stored],
          updatedAt: now,
          metadata: { ...c.metadata, lastActivity: now, totalTokens: (c.metadata.totalTokens || 0) + tokens },
        }));
        logger.info("Message added", { conversationId });
        return stored;
      } catch (e) {
        failed("addMessage", e);
        return null;
      }
    },
    [failed, update],
  );

  const renameConversation = useCallback(
    async (id: string, title: string): Promise<boolean> => {
      // The store keeps a blank title unchanged, so the list must too.
      if (!title.trim()) return false;
      setError(null);
      try {
        await conversationService.renameConversation(id, title);
        update(id, (c) => ({ ...c, title, updatedAt: Date.now() }));
        logger.info("Conversation renamed", { id });
        return true;
      } catch (e) {
        failed("rename", e);
        return false;
      }
    },
    [failed, update],
  );

  const deleteConversation = useCallback(
    async (id: string): Promise<boolean> => {
      setError(null);
      try {
        await conversationService.deleteConversation(id);
        setConversations((list) => list.filter((c) => c.id !== id));
        logger.info("Conversation deleted", { id });
        void loadStats();
        return true;
      } catch (e) {
        failed("delete", e);
        return false;
      }
    },
    [failed, loadStats],
  );

  const togglePin = useCallback(
    async (id: string): Promise<boolean> => {
      setError(null);
      try {
        const stored = await conversationService.togglePin(id);
        // The store's answer wins: this list may be older than another window's pin.
        const pinned = typeof stored?.pinned === "boolean" ? stored.pinned : undefined;
        update(id, (c) => ({ ...c, updatedAt: Date.now(), metadata: { ...c.metadata, pinned: pinned ?? !c.metadata.pinned } }));
        logger.info("Conversation pin toggled", { id, pinned: pinned ?? null });
        return true;
      } catch (e) {
        failed("pin", e);
        return false;
      }
    },
    [failed, update],
  );

  const generateTitle = useCallback(async (messages: Array<{ role: string; content: string }>): Promise<string> => {
    try {
      return conversationService.generateSmartTitle(messages);
    } catch (e) {
      logger.warn("Title generation failed", { error: String(e) });
      return newConversationTitle();
    }
  }, []);

  const linkToNote = useCallback(
    async (conversationId: string, noteId: string): Promise<boolean> => {
      setError(null);
      try {
        await conversationService.linkToNote(conversationId, noteId);
        update(conversationId, (c) => {
          const noteIds = c.metadata.noteIds ?? [];
          return { ...c, updatedAt: Date.now(), metadata: { ...c.metadata, noteIds: noteIds.includes(noteId) ? noteIds : [...noteIds, noteId] } };
        });
        logger.info("Conversation linked to note", { conversationId, noteId });
        return true;
      } catch (e) {
        failed("link", e);
        return false;
      }
    },
    [failed, update],
  );

  const cleanup = useCallback(
    async (days = 90): Promise<number> => {
      setError(null);
      try {
        const removed = await conversationService.cleanup(days);
        logger.info("Old conversations removed", { removed, days });
        await Promise.all([loadConversations(), loadStats()]);
        return removed;
      } catch (e) {
        failed("cleanup", e);
        return 0;
      }
    },
    [failed, loadConversations, loadStats],
  );

  const findConversation = useCallback((id: string) => listRef.current.find((c) => c.id === id), []);
  const findByNoteId = useCallback((noteId: string) => listRef.current.filter((c) => c.metadata.noteIds?.includes(noteId)), []);

  useEffect(() => {
    void loadConversations();
    void loadStats();
  }, [loadConversations, loadStats]);

  return useMemo(
    () => ({
      conversations,
      stats,
      loading,
      error,
      loadConversations,
      loadStats,
      createConversation,
      addMessage,
      renameConversation,
      deleteConversation,
      togglePin,
      generateTitle,
      linkToNote,
      cleanup,
      findConversation,
      findByNoteId,
    }),
    [conversations, stats, loading, error, loadConversations, loadStats, createConversation, addMessage, renameConversation, deleteConversation, togglePin, generateTitle, linkToNote, cleanup, findConversation, findByNoteId],
  );
}

export type ConversationsHook = ReturnType<typeof useConversations>;
