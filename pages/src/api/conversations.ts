import { invoke } from "../bridge/ipc";
import { translate } from "../i18n/translate";
import { logger } from "../lib/logger";
import { on } from "./core";
import { interfaceLanguage } from "./language";

// Stored records as the back end sends them.
export interface StoredConversation {
  id: string;
  title: string;
  type: string;
  createdAt: number;
  updatedAt: number;
  totalTokens: number;
  noteIds: string | null;
  tags: string | null;
  pinned: boolean;
  messages: StoredMessage[];
}

export interface MessageMetadata {
  tokensUsed?: number;
  audioUrl?: string;
  imageUrl?: string;
  model?: string;
}

export interface MessageRecord {
  id: string;
  role: string;
  content: string;
  timestamp: number;
  type: string;
  metadata?: MessageMetadata;
}

export interface ConversationRecord {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  type: string;
  messages: MessageRecord[];
  // lastActivity is set only by a page's own updates, never by a load.
  metadata: { totalTokens: number; noteIds?: string[]; tags?: string[]; pinned: boolean; lastActivity?: number };
}

export interface NewConversationMessage {
  role: string;
  content: string;
  type: string;
  timestamp: number;
  tokensUsed: number | null;
  audioUrl: string | null;
  imageUrl: string | null;
  model: string | null;
}

// A message as the store keeps it: the one handed in, with its ids.
export interface StoredMessage extends NewConversationMessage {
  id: string;
  conversationId: string;
}

export interface ChatViewMessage {
  id: string;
  content: string;
  from: "user" | "assistant";
  timestamp: Date;
  // Present only with something in it; each field only when set.
  metadata?: { tokensUsed?: number; model?: string };
}

// A stored list is a JSON text; anything that does not parse to a list counts as absent.
function parseList(value: string | null | undefined): string[] | undefined {
  if (value === null || value === undefined) return undefined;
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed.map(String) : undefined;
  } catch {
    return undefined;
  }
}

export function toMessageRecord(m: StoredMessage): MessageRecord {
  const metadata: MessageMetadata = {};
  if (m.tokensUsed !== null && m.tokensUsed !== undefined) metadata.tokensUsed = m.tokensUsed;
  if (m.audioUrl !== null && m.audioUrl !== undefined) metadata.audioUrl = m.audioUrl;
  if (m.imageUrl !== null && m.imageUrl !== undefined) metadata.imageUrl = m.imageUrl;
  if (m.model !== null && m.model !== undefined) metadata.model = m.model;
  const record: MessageRecord = { id: m.id, role: m.role, content: m.content, timestamp: m.timestamp, type: m.type };
  if (Object.keys(metadata).length > 0) record.metadata = metadata;
  return record;
}

export function toConversationRecord(c: StoredConversation): ConversationRecord {
  const metadata: ConversationRecord["metadata"] = { totalTokens: c.totalTokens, pinned: c.pinned };
  const noteIds = parseList(c.noteIds);
  const tags = parseList(c.tags);
  if (noteIds) metadata.noteIds = noteIds;
  if (tags) metadata.tags = tags;
  return {
    id: c.id,
    title: c.title,
    createdAt: c.createdAt,
    updatedAt: c.updatedAt,
    type: c.type,
    messages: (c.messages ?? []).map(toMessageRecord),
    metadata,
  };
}

export function toNewConversationMessage(m: Omit<MessageRecord, "id"> & { id?: string }): NewConversationMessage {
  return {
    role: m.role,
    content: m.content,
    type: m.type,
    timestamp: m.timestamp,
    tokensUsed: m.metadata?.tokensUsed ?? null,
    audioUrl: m.metadata?.audioUrl ?? null,
    imageUrl: m.metadata?.imageUrl ?? null,
    model: m.metadata?.model ?? null,
  };
}

export function toConversationMessage(m: ChatViewMessage, type = "text"): Omit<MessageRecord, "id"> {
  const record: Omit<MessageRecord, "id"> = { role: m.from, content: m.content, timestamp: m.timestamp.getTime(), type };
  const tokens = m.metadata?.tokensUsed;
  if (tokens !== null && tokens !== undefined) record.metadata = { tokensUsed: tokens };
  return record;
}

export function toChatViewMessage(m: MessageRecord): ChatViewMessage {
  return {
    id: m.id,
    content: m.content,
    from: m.role === "user" ? "user" : "assistant",
    timestamp: new Date(m.timestamp),
    ...(m.metadata?.tokensUsed !== undefined ? { metadata: { tokensUsed: m.metadata.tokensUsed } } : {}),
  };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function isMessageRecord(v: unknown): v is MessageRecord {
  return isObject(v) && typeof v.id === "string" && typeof v.role === "string" && typeof v.content === "string" && typeof v.timestamp === "number" && (v.metadata === undefined || isObject(v.metadata));
}

// A page event's payload that claims to be a conversation: what the chat needs to show and extend it.
export function isConversationRecord(v: unknown): v is ConversationRecord {
  return isObject(v) && typeof v.id === "string" && v.id !== "" && typeof v.title === "string" && Array.isArray(v.messages) && v.messages.every(isMessageRecord);
}

export interface ConversationFilter {
  type?: string;
  dateFrom?: number;
  dateTo?: number;
  tags?: string[];
  search?: string;
}

export function matchesFilter(c: ConversationRecord, f: ConversationFilter): boolean {
  if (f.type && f.type !== c.type) return false;
  if (f.dateFrom !== undefined && c.createdAt < f.dateFrom) return false;
  if (f.dateTo !== undefined && c.createdAt > f.dateTo) return false;
  if (f.tags && f.tags.length > 0 && !f.tags.some((t) => c.metadata.tags?.includes(t))) return false;
  if (f.search) {
    const q = f.search.toLowerCase();
    if (!c.title.toLowerCase().includes(q) && !c.messages.some((m) => m.content.toLowerCase().includes(q))) return false;
  }
  return true;
}

// A new conversation's title, in the interface language at its creation; a stored title stays as it was.
export function newConversationTitle(): string {
  return translate(interfaceLanguage(), "conversations", "new_conversation", "New conversation");
}

// Any script's letters, digits and marks survive, so a question in Japanese or Persian makes a title.
export function generateSmartTitle(messages: Array<{ role: string; content: string }>): string {
  const first = messages.find((m) => m.role === "user");
  if (!first) return newConversationTitle();
  const words = first.content.trim().split(/\s+/).slice(0, 6).join(" ");
  const cleaned = words.replace(/[^\p{L}\p{M}\p{N}_\s-]/gu, "").trim();
  const title = [...cleaned].length > 50 ? [...cleaned].slice(0, 47).join("") + "..." : cleaned;
  return title || "Conversation";
}

export const conversationsApi = {
  getConversations: (type?: string) => invoke<StoredConversation[]>("get_conversations", type ? { conversationType: type } : {}),
  getConversation: (id: string) => invoke<StoredConversation>("get_conversation", { id }),
  createConversation: (title: string, type: string, initialMessage?: ReturnType<typeof toNewConversationMessage>) => {
    const args: Record<string, unknown> = { title, conversationType: type };
    if (initialMessage) args.initialMessage = initialMessage;
    return invoke<StoredConversation>("create_conversation", args);
  },
  addMessage: (conversationId: string, message: ReturnType<typeof toNewConversationMessage>) =>
    invoke<StoredMessage>("add_message", { conversationId, message }),
  renameConversation: (id: string, newTitle: string) => invoke<void>("rename_conversation", { id, newTitle }),
  deleteConversation: (id: string) => invoke<void>("delete_conversation", { id }),
  togglePin: (id: string) => invoke<StoredConversation>("toggle_pin", { id }),
  linkConversationToNote: (conversationId: string, noteId: string) => invoke<void>("link_conversation_to_note", { conversationId, noteId }),
  cleanupOldConversations: (olderThanDays: number) => invoke<number>("cleanup_old_conversations", { olderThanDays }),
  onCreated: on<unknown>("conversations:created"),
  onUpdated: on<unknown>("conversations:updated"),
  onDeleted: on<unknown>("conversations:deleted"),
  onCleanup: on<unknown>("conversations:cleanup"),
};

const DAY_MS = 86_400_000;

export interface ConversationStats {
  total: number;
  byType: Record<string, number>;
  totalTokens: number;
  lastWeek: number;
}

export const conversationService = {
  // The list, or the read's rejection: for a caller that must tell a failed read from an empty list.
  async fetchConversations(filter: ConversationFilter = {}): Promise<ConversationRecord[]> {
    const stored = await conversationsApi.getConversations(filter.type);
    return stored
      .map(toConversationRecord)
      .filter((c) => matchesFilter(c, filter))
      .sort((a, b) => (b.metadata.lastActivity ?? b.updatedAt) - (a.metadata.lastActivity ?? a.updatedAt));
  },
  async getConversations(filter: ConversationFilter = {}): Promise<ConversationRecord[]> {
    try {
      return await this.fetchConversations(filter);
    } catch (e) {
      logger.error("Failed to load conversations", {}, e);
      return [];
    }
  },
  async getConversation(id: string): Promise<ConversationRecord | null> {
    try {
      return toConversationRecord(await conversationsApi.getConversation(id));
    } catch (e) {
      logger.error("Failed to load conversation", { id }, e);
      return null;
    }
  },
  async createConversation(title: string, type: string, initialMessage?: Omit<MessageRecord, "id">): Promise<ConversationRecord> {
    const name = title.trim() || newConversationTitle();
    const stored = await conversationsApi.createConversation(name, type, initialMessage ? toNewConversationMessage(initialMessage) : undefined);
    return toConversationRecord(stored);
  },
  async addMessage(conversationId: string, message: Omit<MessageRecord, "id">): Promise<MessageRecord> {
    return toMessageRecord(await conversationsApi.addMessage(conversationId, toNewConversationMessage(message)));
  },
  async renameConversation(id: string, title: string): Promise<void> {
    const name = title.trim();
    if (!name) return;
    await conversationsApi.renameConversation(id, name);
  },
  deleteConversation: (id: string) => conversationsApi.deleteConversation(id),
  togglePin: (id: string) => conversationsApi.togglePin(id),
  linkToNote: (conversationId: string, noteId: string) => conversationsApi.linkConversationToNote(conversationId, noteId),
  generateSmartTitle,
  async getStats(now = Date.now()): Promise<ConversationStats> {
    const all = await this.getConversations();
    const byType = { ask: 0, listen: 0, context: 0, vision: 0 } as Record<string, number>;
    for (const c of all) if (c.type in byType) byType[c.type]++;
    return {
      total: all.length,
      byType,
      totalTokens: all.reduce((sum, c) => sum + (c.metadata.totalTokens || 0), 0),
      lastWeek: all.filter((c) => c.createdAt >= now - 7 * DAY_MS).length,
    };
  },
  cleanup: (days = 90) => conversationsApi.cleanupOldConversations(days),
};
