// The rules of the history list, on a loaded list: no request of their own.
import type { ConversationRecord } from "../../api/conversations";
import { dateLocale } from "../../i18n/translate";
import { formatDate } from "../../i18n/formats";

export const typeFilters = ["all", "ask", "listen", "context", "vision"] as const;
export type TypeFilter = (typeof typeFilters)[number];

// The types a list may be opened for; any other value counts as none.
export type ListType = "ask" | "vision" | "listen";
export function asListType(value: unknown): ListType | undefined {
  return value === "ask" || value === "vision" || value === "listen" ? value : undefined;
}

// Kept when the type matches and, for a search, when the title or a message holds the text as typed
// (letters compared in lower case, every other sign as itself).
export function filterConversations(list: ConversationRecord[], type: TypeFilter, search: string): ConversationRecord[] {
  const query = search.trim().toLowerCase();
  return list.filter((c) => {
    if (type !== "all" && c.type !== type) return false;
    if (!query) return true;
    return c.title.toLowerCase().includes(query) || c.messages.some((m) => m.content.toLowerCase().includes(query));
  });
}

// Pinned and the others, each in the list's order.
export function splitPinned(list: ConversationRecord[]): { pinned: ConversationRecord[]; others: ConversationRecord[] } {
  return { pinned: list.filter((c) => c.metadata.pinned), others: list.filter((c) => !c.metadata.pinned) };
}

// A row's time: the hour and minute today, else the day and the month's short name.
export function rowTime(updatedAt: number, language: string, now = Date.now()): string {
  const at = new Date(updatedAt);
  const today = new Date(now);
  const sameDay = at.getFullYear() === today.getFullYear() && at.getMonth() === today.getMonth() && at.getDate() === today.getDate();
  return sameDay
    ? formatDate(at, dateLocale(language), { hour: "2-digit", minute: "2-digit" })
    : formatDate(at, dateLocale(language), { day: "2-digit", month: "short" });
}
