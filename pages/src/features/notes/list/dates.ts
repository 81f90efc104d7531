// Dates of the list, written for the interface language: French with the month's short name, the
// others in their numeric day and month, which fit the cards and rows laid out for the French.
import type { Note } from "../../../api/notes";
import { formatDate } from "../../../i18n/formats";
import { dateLocale } from "../../../i18n/translate";
import { useSettingsStore } from "../../../stores/settingsStore";
import { timeLabel } from "./calendarRules";

export const shortDate = (at: number, language = useSettingsStore.getState().appLanguage) =>
  formatDate(at, dateLocale(language), language === "fr" ? { day: "numeric", month: "short" } : { day: "numeric", month: "numeric" });

export function timeSpan(note: Pick<Note, "createdAt" | "duration">): string | null {
  if (!note.duration) return null;
  return `${timeLabel(new Date(note.createdAt))} – ${timeLabel(new Date(note.createdAt + note.duration * 1000))}`;
}
