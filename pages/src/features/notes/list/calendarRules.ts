// Geometry and dates of the notes calendar. Days are local calendar days; weeks start on Monday.
import type { Note } from "../../../api/notes";
import { formatDate } from "../../../i18n/formats";

export type CalendarMode = "day" | "week" | "month";

export const FIRST_HOUR = 7;
export const LAST_HOUR = 21;
export const HOUR_HEIGHT = 48;
export const MONTH_DAY_LIMIT = 8;

export const eventTop = (at: Date) => (((at.getHours() - FIRST_HOUR) * 60 + at.getMinutes()) / 60) * HOUR_HEIGHT;
export const eventHeight = (durationSec: number | null) => Math.max(24, (Math.max(20, (durationSec ?? 0) / 60) / 60) * HOUR_HEIGHT);
export const durationLabel = (seconds: number) => `${Math.max(1, Math.round(seconds / 60))} min`;

export const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
export const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
export const weekStart = (d: Date) => addDays(d, -((d.getDay() + 6) % 7));
export const dayKey = (d: Date) => `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
export const sameDay = (a: Date, b: Date) => dayKey(a) === dayKey(b);

export function periodStart(anchor: Date, mode: CalendarMode): Date {
  if (mode === "day") return startOfDay(anchor);
  if (mode === "week") return weekStart(anchor);
  return new Date(anchor.getFullYear(), anchor.getMonth(), 1);
}

export function periodEnd(anchor: Date, mode: CalendarMode): Date {
  const start = periodStart(anchor, mode);
  if (mode === "day") return addDays(start, 1);
  if (mode === "week") return addDays(start, 7);
  return new Date(start.getFullYear(), start.getMonth() + 1, 1);
}

export function step(anchor: Date, mode: CalendarMode, dir: 1 | -1): Date {
  if (mode === "day") return addDays(anchor, dir);
  if (mode === "week") return addDays(anchor, 7 * dir);
  return new Date(anchor.getFullYear(), anchor.getMonth() + dir, 1);
}

export const inPeriod = (at: number, anchor: Date, mode: CalendarMode) => at >= periodStart(anchor, mode).getTime() && at < periodEnd(anchor, mode).getTime();

export function groupByDay(notes: Note[]): Map<string, Note[]> {
  const days = new Map<string, Note[]>();
  for (const n of notes) {
    const key = dayKey(new Date(n.createdAt));
    days.set(key, [...(days.get(key) ?? []), n]);
  }
  return days;
}

// The month as whole weeks: null for the blank cells around it.
export function monthCells(anchor: Date): Array<Date | null> {
  const first = new Date(anchor.getFullYear(), anchor.getMonth(), 1);
  const days = new Date(anchor.getFullYear(), anchor.getMonth() + 1, 0).getDate();
  const lead = (first.getDay() + 6) % 7;
  const cells: Array<Date | null> = Array.from({ length: lead }, () => null);
  for (let d = 1; d <= days; d++) cells.push(new Date(anchor.getFullYear(), anchor.getMonth(), d));
  while (cells.length % 7) cells.push(null);
  return cells;
}

const fr = (d: Date, o: Intl.DateTimeFormatOptions) => formatDate(d, "fr-FR", o);
export const timeLabel = (at: Date) => formatDate(at, "fr-FR", { hour: "2-digit", minute: "2-digit" });

export function heading(anchor: Date, mode: CalendarMode): string {
  if (mode === "day") return fr(anchor, { weekday: "long", day: "numeric", month: "long" });
  if (mode === "month") return fr(anchor, { month: "long", year: "numeric" });
  const first = weekStart(anchor);
  const last = addDays(first, 6);
  const lastText = fr(last, { day: "numeric", month: "short", year: "numeric" });
  const firstText = first.getMonth() === last.getMonth() ? fr(first, { day: "numeric" }) : fr(first, { day: "numeric", month: "short" });
  return `${firstText} – ${lastText}`;
}

// Where to look when a search or tag filter has matches but none in the period shown: the first match's period.
export function jumpTarget(filtered: Note[], anchor: Date, mode: CalendarMode, searching: boolean): Date | null {
  if (!searching || filtered.length === 0) return null;
  if (filtered.some((n) => inPeriod(n.createdAt, anchor, mode))) return null;
  return startOfDay(new Date(filtered[0].createdAt));
}
