import type { Note } from "../../../api/notes";

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// A type label also stands in the tag list: committing one swaps the old label's tag for the new one.
export function commitTypeLabel(old: string, typed: string, tags: string[]): { label: string; tags: string[]; changed: boolean } {
  const label = typed.trim();
  if (label === old) return { label: old, tags, changed: false };
  let next = old ? tags.filter((t) => !same(t, old)) : tags;
  if (label && !next.some((t) => same(t, label))) next = [...next, label];
  return { label, tags: next, changed: true };
}

// A new day keeps the time of day.
export function withDate(createdAt: number, isoDay: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(isoDay);
  if (!m) return createdAt;
  const d = new Date(createdAt);
  d.setFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getTime();
}

// A new start time keeps the day; seconds and milliseconds become 0.
export function withStartTime(createdAt: number, hhmm: string): number {
  const m = /^(\d{1,2}):(\d{2})/.exec(hhmm);
  if (!m) return createdAt;
  const d = new Date(createdAt);
  d.setHours(Number(m[1]), Number(m[2]), 0, 0);
  return d.getTime();
}

// Minutes typed in the time popover, as stored seconds; an entry that is not a number ≥ 0 counts as 0.
export function minutesToSeconds(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 && text.trim() !== "" ? Math.round(n) * 60 : 0;
}

export const dayInput = (at: number) => {
  const d = new Date(at);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};
export const timeInput = (at: number) => {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
};

export interface EditFields {
  title: string;
  content: string;
  typeLabel: string;
  createdAt: number;
  tags: string[];
}

export const fieldsOf = (note: Note, splitTags: (t: string | null) => string[]): EditFields => ({
  title: note.title,
  content: note.content,
  typeLabel: note.typeLabel ?? "",
  createdAt: note.createdAt,
  tags: splitTags(note.tags),
});

// The fields the user changed since the stored version they started from.
export function changedFields(edit: EditFields, base: EditFields): Partial<Note> {
  const out: Partial<Note> = {};
  if (edit.title !== base.title) out.title = edit.title;
  if (edit.content !== base.content) out.content = edit.content;
  if (edit.typeLabel !== base.typeLabel) out.typeLabel = edit.typeLabel;
  if (edit.createdAt !== base.createdAt) out.createdAt = edit.createdAt;
  if (edit.tags.join(",") !== base.tags.join(",")) out.tags = edit.tags.join(",");
  return out;
}
