// Dates of the list, always written the French way whatever the interface language.
import type { Note } from "../../api/notes";
import { timeLabel } from "./calendarRules";

export const shortDate = (at: number) => new Date(at).toLocaleDateString("fr-FR", { day: "numeric", month: "short" });

export function timeSpan(note: Pick<Note, "createdAt" | "duration">): string | null {
  if (!note.duration) return null;
  return `${timeLabel(new Date(note.createdAt))} – ${timeLabel(new Date(note.createdAt + note.duration * 1000))}`;
}
