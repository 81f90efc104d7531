import { useEffect, useMemo, useState } from "react";
import type { Note } from "../../../api/notes";
import { useI18n } from "../../../i18n/useI18n";
import {
  addDays,
  dayKey,
  durationLabel,
  eventHeight,
  eventTop,
  FIRST_HOUR,
  groupByDay,
  heading,
  HOUR_HEIGHT,
  jumpTarget,
  LAST_HOUR,
  MONTH_DAY_LIMIT,
  monthCells,
  periodStart,
  sameDay,
  step,
  timeLabel,
  type CalendarMode,
} from "./calendarRules";
import { AlertIcon, SpinnerIcon, StarIcon } from "../icons";
import { displayTitle, noteColorOf, splitTags } from "../noteRules";

export interface NotesCalendarProps {
  notes: Note[];
  // A search text or tag filter is active: the calendar then goes to the first match when none is on display.
  searching: boolean;
  onOpen: (note: Note) => void;
  today?: () => Date;
}

function useWeekdays() {
  const { t } = useI18n();
  return [
    t("notes", "calendar_monday", "Mon"),
    t("notes", "calendar_tuesday", "Tue"),
    t("notes", "calendar_wednesday", "Wed"),
    t("notes", "calendar_thursday", "Thu"),
    t("notes", "calendar_friday", "Fri"),
    t("notes", "calendar_saturday", "Sat"),
    t("notes", "calendar_sunday", "Sun"),
  ];
}

function NoteChip({ note, onOpen }: { note: Note; onOpen: (n: Note) => void }) {
  return (
    <button type="button" className={`notes-cal-note notes-color-${noteColorOf(note)}`} data-testid="calendar-note" onClick={() => onOpen(note)}>
      {displayTitle(note.title)}
    </button>
  );
}

function TimedNote({ note, onOpen }: { note: Note; onOpen: (n: Note) => void }) {
  const { t } = useI18n();
  const at = new Date(note.createdAt);
  return (
    <button
      type="button"
      className={`notes-cal-event notes-color-${noteColorOf(note)}`}
      style={{ top: eventTop(at), height: eventHeight(note.duration) }}
      data-testid="calendar-event"
      onClick={() => onOpen(note)}
    >
      <strong>{displayTitle(note.title)}</strong>
      <span>{timeLabel(at)}</span>
      <span className="notes-cal-chips">
        <span className="notes-chip">{note.noteType === "automatic" ? t("notes", "calendar_automatic", "Automatic") : t("notes", "calendar_manual", "Manual")}</span>
        {note.noteType === "automatic" && note.duration != null && <span className="notes-chip">{durationLabel(note.duration)}</span>}
        {note.favorite && <StarIcon filled />}
        {note.status === "generating" && <SpinnerIcon />}
        {note.status === "error" && <AlertIcon />}
        {splitTags(note.tags).map((tag) => (
          <span key={tag} className="notes-chip">
            {tag}
          </span>
        ))}
      </span>
    </button>
  );
}

function DayColumns({ days, byDay, onOpen, today }: { days: Date[]; byDay: Map<string, Note[]>; onOpen: (n: Note) => void; today: Date }) {
  const weekdays = useWeekdays();
  const hours = Array.from({ length: LAST_HOUR - FIRST_HOUR }, (_, i) => FIRST_HOUR + i);
  return (
    <div className="notes-cal-days">
      <div className="notes-cal-ruler" style={{ width: 40 }}>
        <div className="notes-cal-head" />
        {hours.map((h) => (
          <div key={h} className="notes-cal-hour" style={{ height: HOUR_HEIGHT }}>
            {h}:00
          </div>
        ))}
      </div>
      {days.map((day) => {
        const list = byDay.get(dayKey(day)) ?? [];
        return (
          <div key={dayKey(day)} className="notes-cal-col" data-testid="calendar-day">
            <div className={sameDay(day, today) ? "notes-cal-head is-today" : "notes-cal-head"}>
              <span>{weekdays[(day.getDay() + 6) % 7]}</span> <span>{day.getDate()}</span>
              {list
                .filter((n) => n.noteType === "manual")
                .map((n) => (
                  <NoteChip key={n.id} note={n} onOpen={onOpen} />
                ))}
            </div>
            <div className="notes-cal-grid" style={{ height: (LAST_HOUR - FIRST_HOUR) * HOUR_HEIGHT }}>
              {list
                .filter((n) => n.noteType === "automatic")
                .map((n) => (
                  <TimedNote key={n.id} note={n} onOpen={onOpen} />
                ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function MonthGrid({ anchor, byDay, onOpen, today }: { anchor: Date; byDay: Map<string, Note[]>; onOpen: (n: Note) => void; today: Date }) {
  const { t } = useI18n();
  const weekdays = useWeekdays();
  const [expanded, setExpanded] = useState<string | null>(null);
  const cells = monthCells(anchor);
  return (
    <div className="notes-cal-month" data-testid="calendar-month">
      {weekdays.map((w) => (
        <div key={w} className="notes-cal-weekday">
          {w}
        </div>
      ))}
      {cells.map((day, i) => {
        if (!day) return <div key={`blank-${i}`} className="notes-cal-cell is-blank" />;
        const key = dayKey(day);
        const list = byDay.get(key) ?? [];
        const open = expanded === key;
        const shown = open ? list : list.slice(0, MONTH_DAY_LIMIT);
        return (
          <div key={key} className="notes-cal-cell" style={{ minHeight: 120 }} data-testid="calendar-cell">
            <span className={sameDay(day, today) ? "notes-cal-daynum is-today" : "notes-cal-daynum"}>{day.getDate()}</span>
            {shown.map((n) => (
              <NoteChip key={n.id} note={n} onOpen={onOpen} />
            ))}
            {!open && list.length > MONTH_DAY_LIMIT && (
              <button type="button" className="notes-cal-more" onClick={() => setExpanded(key)}>
                +{list.length - MONTH_DAY_LIMIT}
              </button>
            )}
            {open && (
              <button type="button" className="notes-cal-more" onClick={() => setExpanded(null)}>
                {t("notes", "calendar_show_less", "Réduire")}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}

export function NotesCalendar({ notes, searching, onOpen, today = () => new Date() }: NotesCalendarProps) {
  const { t } = useI18n();
  const [mode, setMode] = useState<CalendarMode>("week");
  const [anchor, setAnchor] = useState(() => today());
  const byDay = useMemo(() => groupByDay(notes), [notes]);
  const now = today();

  useEffect(() => {
    const target = jumpTarget(notes, anchor, mode, searching);
    if (target) setAnchor(target);
    // Only a change of the notes or of the mode moves the calendar, never the user's own navigation.
  }, [notes, mode]);

  const days = mode === "day" ? [periodStart(anchor, "day")] : mode === "week" ? Array.from({ length: 7 }, (_, i) => addDays(periodStart(anchor, "week"), i)) : [];
  const prevLabel =
    mode === "day" ? t("notes", "calendar_previous_day", "Previous day") : mode === "week" ? t("notes", "calendar_previous_week", "Previous week") : t("notes", "calendar_previous_month", "Previous month");
  const nextLabel = mode === "day" ? t("notes", "calendar_next_day", "Next day") : mode === "week" ? t("notes", "calendar_next_week", "Next week") : t("notes", "calendar_next_month", "Next month");

  return (
    <section className="notes-calendar" data-testid="notes-calendar" data-mode={mode}>
      <div className="notes-cal-nav">
        <button type="button" aria-label={prevLabel} title={prevLabel} onClick={() => setAnchor((a) => step(a, mode, -1))}>
          ‹
        </button>
        <button type="button" onClick={() => setAnchor(today())}>
          {t("notes", "calendar_today", "Today")}
        </button>
        <button type="button" aria-label={nextLabel} title={nextLabel} onClick={() => setAnchor((a) => step(a, mode, 1))}>
          ›
        </button>
        <h3 className="notes-cal-title" data-testid="calendar-heading">
          {heading(anchor, mode)}
        </h3>
        <span className="notes-cal-modes">
          {(
            [
              ["day", t("notes", "calendar_day", "Day")],
              ["week", t("notes", "calendar_week", "Week")],
              ["month", t("notes", "calendar_month", "Month")],
            ] as const
          ).map(([m, label]) => (
            <button key={m} type="button" aria-pressed={mode === m} className={mode === m ? "is-on" : ""} onClick={() => setMode(m)}>
              {label}
            </button>
          ))}
        </span>
      </div>
      {mode === "month" ? <MonthGrid anchor={anchor} byDay={byDay} onOpen={onOpen} today={now} /> : <DayColumns days={days} byDay={byDay} onOpen={onOpen} today={now} />}
    </section>
  );
}
