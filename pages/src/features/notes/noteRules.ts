// The list's pure rules: filters, sort, colours, titles, the rail selection, paging and the view mode.
import type { Note } from "../../api/notes";
import type { NotesSelection } from "../../api/pageEvents";
import { readStoredChoice, readStoredText } from "../../lib/storedValue";

export type NotesTab = "auto" | "manual" | "all";
export type StatusFilter = "all" | "ready" | "generating" | "error";
export type NotesColumn = "type" | "tags" | "date" | "status";
export type SortKey = "date" | "title" | "modified";
export type SortOrder = "asc" | "desc";
export type NotesViewFilter = "all" | "favorites" | "archived";
export type ViewMode = "grid" | "list" | "calendar";

export interface NoteFilters {
  tab: NotesTab;
  q: string;
  tag: string | null;
  status: StatusFilter;
  visibleColumns: NotesColumn[];
  sortBy: SortKey;
  order: SortOrder;
  view: NotesViewFilter;
}

export const allColumns: readonly NotesColumn[] = ["type", "tags", "date", "status"];

export const initialFilters = (): NoteFilters => ({
  tab: "auto",
  q: "",
  tag: null,
  status: "all",
  visibleColumns: [...allColumns],
  sortBy: "date",
  order: "desc",
  view: "all",
});

export const selections: readonly NotesSelection[] = ["auto", "manual", "all", "favorites", "archived", "calendar"];

// h = h * 31 + code over UTF-16 units, wrapped to a signed 32-bit integer.
export function signedHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = ((h << 5) - h + text.charCodeAt(i)) | 0;
  return h;
}

export function unsignedHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return h;
}

export const tagPalette = ["#ef4444", "#f97316", "#eab308", "#22c55e", "#06b6d4", "#3b82f6", "#8b5cf6", "#ec4899", "#64748b", "#78716c"] as const;
export const tagPaletteColor = (name: string) => tagPalette[Math.abs(signedHash(name)) % tagPalette.length];

export const noteColors = ["violet", "emerald", "amber", "sky", "rose", "teal"] as const;
export type NoteColor = (typeof noteColors)[number];
export function noteColorOf(note: Pick<Note, "id" | "color">): NoteColor {
  if ((noteColors as readonly string[]).includes(note.color ?? "")) return note.color as NoteColor;
  return noteColors[Math.abs(signedHash(note.id)) % noteColors.length];
}

export const chipClasses = ["sky", "violet", "amber", "emerald", "rose"] as const;
export const chipClassOf = (tag: string) => chipClasses[unsignedHash(tag.trim().toLowerCase()) % chipClasses.length];

// Parenthesised groups are the generator's annotations; the stored title keeps them.
export const displayTitle = (title: string) => title.replace(/\s*\([^)]*\)/g, "").trim();

export const splitTags = (tags: string | null): string[] =>
  (tags ?? "")
    .split(",")
    .map((t) => t.trim())
    .filter(Boolean);

export function matchesFilters(note: Note, f: NoteFilters): boolean {
  if (f.tab === "auto" && note.noteType !== "automatic") return false;
  if (f.tab === "manual" && note.noteType !== "manual") return false;
  if (f.view === "archived") {
    if (!note.archived) return false;
  } else {
    if (note.archived) return false;
    if (f.view === "favorites" && !note.favorite) return false;
  }
  if (f.tag) {
    const wanted = f.tag.toLowerCase();
    if (!(note.tags ?? "").split(",").some((t) => t.trim().toLowerCase() === wanted)) return false;
  }
  if (f.status !== "all" && note.status !== f.status) return false;
  if (f.q) {
    const q = f.q.toLowerCase();
    if (!searchFields(note).some((v) => v.includes(q))) return false;
  }
  return true;
}

// Each keystroke searches every note: the lower-cased fields are made once per loaded note record.
const lowered = new WeakMap<Note, string[]>();
function searchFields(note: Note): string[] {
  let fields = lowered.get(note);
  if (!fields) {
    fields = [note.title, note.transcript, note.content, note.tags].map((v) => (v ?? "").toLowerCase());
    lowered.set(note, fields);
  }
  return fields;
}

function sortKey(note: Note, by: SortKey): string | number {
  if (by === "title") return note.title.toLowerCase();
  if (by === "modified") return note.updatedAt || note.createdAt;
  return note.createdAt;
}

// Array.prototype.sort is stable, so equal keys keep the back end's order.
export function sortNotes(notes: Note[], by: SortKey, order: SortOrder): Note[] {
  const sign = order === "asc" ? 1 : -1;
  return [...notes].sort((a, b) => {
    const ka = sortKey(a, by);
    const kb = sortKey(b, by);
    return ka < kb ? -sign : ka > kb ? sign : 0;
  });
}

export const filterAndSort = (notes: Note[], f: NoteFilters) => sortNotes(notes.filter((n) => matchesFilters(n, f)), f.sortBy, f.order);

// What a rail selection does to the filters and the view mode.
export function applySelection(f: NoteFilters, mode: ViewMode, selection: unknown): { filters: NoteFilters; mode: ViewMode } {
  let tab: NotesTab = "all";
  let view: NotesViewFilter = "all";
  if (selection === "auto" || selection === "manual") tab = selection;
  else if (selection === "favorites" || selection === "archived") view = selection;
  return { filters: { ...f, tab, view }, mode: selectionMode(mode, selection) };
}

export const selectionMode = (mode: ViewMode, selection: unknown): ViewMode => (selection === "calendar" ? "calendar" : mode === "calendar" ? "grid" : mode);

export function effectiveSelection(f: Pick<NoteFilters, "tab" | "view">, mode: ViewMode): NotesSelection {
  if (mode === "calendar") return "calendar";
  if (f.view !== "all") return f.view;
  if (f.tab !== "all") return f.tab;
  return "all";
}

export const PAGE_SIZE = 10;
export const pageCount = (total: number) => Math.max(1, Math.ceil(total / PAGE_SIZE));
export const pageSlice = <T>(items: T[], page: number) => items.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);

// Page numbers to show, with "…" where numbers are skipped.
export function pagerItems(current: number, last: number): Array<number | "…"> {
  if (last <= 7) return Array.from({ length: last }, (_, i) => i + 1);
  const set = [...new Set([1, last, current - 1, current, current + 1].filter((p) => p >= 1 && p <= last))].sort((a, b) => a - b);
  const out: Array<number | "…"> = [];
  set.forEach((p, i) => {
    if (i > 0 && p - set[i - 1] > 1) out.push("…");
    out.push(p);
  });
  return out;
}

export const VIEW_MODE_KEY = "dorv.notes.viewMode.v2";
export const LEGACY_VIEW_MODE_KEY = "dorv.notes.viewMode";

const viewModes: readonly ViewMode[] = ["grid", "list", "calendar"];

export function readViewMode(storage: Pick<Storage, "getItem"> = localStorage): ViewMode {
  const v = readStoredChoice(VIEW_MODE_KEY, viewModes, storage);
  if (v) return v;
  return readStoredText(LEGACY_VIEW_MODE_KEY, storage) === "calendar" ? "calendar" : "grid";
}

export function writeViewMode(mode: ViewMode, storage: Pick<Storage, "setItem"> = localStorage): void {
  try {
    storage.setItem(VIEW_MODE_KEY, mode);
  } catch {
    // The mode still applies to this window.
  }
}

export type EmptyKind = "filtered" | "favorites" | "archived" | "manual" | "auto";
export function emptyStateKind(f: NoteFilters): EmptyKind {
  if (f.q || f.tag || f.status !== "all") return "filtered";
  if (f.view === "favorites") return "favorites";
  if (f.view === "archived") return "archived";
  if (f.tab === "manual") return "manual";
  return "auto";
}

// What the filter button says: a count, the tag, the status, or nothing in particular.
export type FilterLabel = { kind: "count"; count: number } | { kind: "tag"; tag: string } | { kind: "status"; status: StatusFilter } | { kind: "plain" };
export function filterLabel(f: Pick<NoteFilters, "q" | "tag" | "status">): FilterLabel {
  const count = [!!f.q, !!f.tag, f.status !== "all"].filter(Boolean).length;
  if (count > 1) return { kind: "count", count };
  if (f.tag) return { kind: "tag", tag: f.tag };
  if (f.status !== "all") return { kind: "status", status: f.status };
  return { kind: "plain" };
}

// The list's keys; none while the user types in a field.
export type ListKey = "search" | "new" | null;
export function listKeyAction(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">, target: EventTarget | null): ListKey {
  const el = target as HTMLElement | null;
  if (el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable || el.closest?.("[contenteditable=''],[contenteditable='true']"))) return null;
  if (e.key === "/" && !e.ctrlKey && !e.metaKey) return "search";
  if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") return "search";
  if (e.key === "n" && !e.ctrlKey && !e.metaKey && !e.altKey) return "new";
  return null;
}
