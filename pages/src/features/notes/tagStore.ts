// Note tags live in this page's storage alone; every operation reads the list first and writes it back whole,
// so two notes windows never undo each other's last change.
import { logger } from "../../lib/logger";
import { isRecord, readStoredJson, reportBadStored } from "../../lib/storedValue";
import { tagPaletteColor } from "./noteRules";

export interface NoteTag {
  id: string;
  name: string;
  color: string;
  count: number;
  createdAt: number;
  lastUsed: number;
}

export const TAGS_KEY = "dorv-tags";

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// A tag needs its id and name; a colour or a count of the wrong type takes its default.
function usableTag(t: unknown): NoteTag | null {
  if (!isRecord(t) || typeof t.id !== "string" || typeof t.name !== "string") return null;
  return {
    ...t,
    id: t.id,
    name: t.name,
    color: typeof t.color === "string" ? t.color : tagPaletteColor(t.name),
    count: count(t.count),
    createdAt: count(t.createdAt),
    lastUsed: count(t.lastUsed),
  };
}

export class TagStore {
  constructor(
    private readonly storage: () => Pick<Storage, "getItem" | "setItem"> = () => localStorage,
    private readonly now: () => number = Date.now,
  ) {}

  // A damaged entry is left out and the others kept: the list is written back whole at the next change.
  private read(): NoteTag[] {
    let storage: Pick<Storage, "getItem">;
    try {
      storage = this.storage();
    } catch (e) {
      logger.error("[tagStore] Failed to read tags:", {}, e);
      return [];
    }
    const parsed = readStoredJson(TAGS_KEY, storage);
    if (parsed === undefined) return [];
    if (!Array.isArray(parsed)) {
      reportBadStored(TAGS_KEY, "not a list");
      return [];
    }
    const tags = parsed.flatMap((t: unknown) => {
      const tag = usableTag(t);
      return tag ? [tag] : [];
    });
    if (tags.length !== parsed.length) reportBadStored(TAGS_KEY, `${parsed.length - tags.length} unusable tags`);
    return tags;
  }

  private write(tags: NoteTag[]): void {
    try {
      this.storage().setItem(TAGS_KEY, JSON.stringify(tags));
    } catch (e) {
      logger.error("[tagStore] Failed to save tags:", {}, e);
      throw e;
    }
  }

  private newId(): string {
    return `tag_${this.now()}_${Math.random().toString(36).slice(2, 11).padEnd(9, "0")}`;
  }

  getAllTags(): NoteTag[] {
    return this.read().sort((a, b) => b.lastUsed - a.lastUsed);
  }

  createTag(name: string, color?: string): NoteTag {
    const tags = this.read();
    const trimmed = name.trim();
    const existing = tags.find((t) => t.name.toLowerCase() === trimmed.toLowerCase());
    if (existing) return existing;
    const at = this.now();
    const tag: NoteTag = { id: this.newId(), name: trimmed, color: color ?? tagPaletteColor(trimmed), count: 0, createdAt: at, lastUsed: at };
    this.write([...tags, tag]);
    return tag;
  }

  updateTag(id: string, changes: Partial<NoteTag>): NoteTag {
    const tags = this.read();
    const i = tags.findIndex((t) => t.id === id);
    if (i < 0) throw new Error(`Tag with id ${id} not found`);
    tags[i] = { ...tags[i], ...changes };
    this.write(tags);
    return tags[i];
  }

  deleteTag(id: string): void {
    const tags = this.read();
    if (!tags.some((t) => t.id === id)) throw new Error(`Tag with id ${id} not found`);
    this.write(tags.filter((t) => t.id !== id));
  }

  incrementTagUsage(name: string): void {
    const tags = this.read();
    const tag = tags.find((t) => t.name.toLowerCase() === name.trim().toLowerCase());
    if (!tag) {
      this.createTag(name);
      return this.incrementTagUsage(name);
    }
    tag.count += 1;
    tag.lastUsed = this.now();
    this.write(tags);
  }

  getPopularTags(limit = 10): NoteTag[] {
    return this.read()
      .filter((t) => t.count > 0)
      .sort((a, b) => b.count - a.count)
      .slice(0, limit);
  }

  searchTags(query: string): NoteTag[] {
    const q = query.toLowerCase();
    const starts = (t: NoteTag) => (t.name.toLowerCase().startsWith(q) ? 0 : 1);
    return this.read()
      .filter((t) => t.name.toLowerCase().includes(q))
      .sort((a, b) => starts(a) - starts(b) || b.count - a.count);
  }
}

export const tagStore = new TagStore();
