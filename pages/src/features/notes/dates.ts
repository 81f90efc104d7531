// Dates of the list. The day and month are written for the interface language.
import type { Note } from "../../api/notes";
import { dateLocale } from "../../i18n/translate";
import { useSettingsStore } from "../../stores/settingsStore";
import { timeLabel } from "./calendarRules";

export const shortDate = (at: number, language = useSettingsStore.getState().appLanguage) => new Date(at).toLocaleDateString(dateLocale(language), { day: "numeric", month: "short" });

export function timeSpan(note: Pick<Note, "createdAt" | "duration">): string | null {
  if (!note.duration) return null;
  return `${timeLabel(new Date(note.createdAt))} – ${timeLabel(new Date(note.createdAt + note.duration * 1000))}`;
}
