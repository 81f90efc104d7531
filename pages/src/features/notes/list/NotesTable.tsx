import { useState } from "react";
import type { Note } from "../../../api/notes";
import { useI18n } from "../../../i18n/useI18n";
import type { NoteActions } from "./actions";
import { shortDate, timeSpan } from "./dates";
import { ArchiveIcon, DetachIcon, StarIcon, TrashIcon } from "../icons";
import { chipClassOf, displayTitle, splitTags, type NotesColumn } from "../noteRules";
import { StatusBadge } from "./StatusBadge";

export interface NotesTableProps {
  notes: Note[];
  // Every note the list holds, and the key of the filtered list: the checked rows stay checked until
  // the list holds other notes (a note saved or flagged in place keeps them).
  allNotes: Note[];
  listKey: string;
  columns: NotesColumn[];
  actions: NoteActions;
}

const empty: Set<string> = new Set();

async function oneByOne(notes: Note[], toggle: NoteActions["toggleFavorite"]) {
  for (const n of notes) await toggle(n);
}

export function NotesTable({ notes, allNotes, listKey, columns, actions }: NotesTableProps) {
  const { t, tn } = useI18n();
  const [marks, setMarks] = useState<{ of: string; ids: Set<string> }>(() => ({ of: listKey, ids: new Set() }));
  const checked = marks.of === listKey ? marks.ids : empty;
  const setChecked = (next: Set<string> | ((s: Set<string>) => Set<string>)) =>
    setMarks((m) => {
      const current = m.of === listKey ? m.ids : empty;
      return { of: listKey, ids: typeof next === "function" ? next(current) : next };
    });

  const allChecked = notes.length > 0 && notes.every((n) => checked.has(n.id));
  const toggle = (id: string) =>
    setChecked((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const chosen = () => allNotes.filter((n) => checked.has(n.id));
  const has = (c: NotesColumn) => columns.includes(c);

  return (
    <div className="notes-table" role="table" data-testid="notes-table">
      {checked.size > 0 ? (
        <div className="notes-bulk-bar" data-testid="bulk-bar">
          <span>{tn("notes", "selected_count", checked.size, "{count} selected")}</span>
          <button type="button" className="is-danger" onClick={() => actions.requestDelete([...checked])}>
            {t("notes", "delete", "Delete")}
          </button>
          <button type="button" onClick={() => void oneByOne(chosen(), actions.toggleFavorite)}>
            {t("notes", "favorite", "Favorite")}
          </button>
          <button type="button" onClick={() => void oneByOne(chosen(), actions.toggleArchive)}>
            {t("notes", "archive", "Archive")}
          </button>
          <button type="button" onClick={() => setChecked(new Set())}>
            {t("notes", "cancel", "Cancel")}
          </button>
        </div>
      ) : (
        <div className="notes-row notes-row-head" role="row">
          <span className="notes-cell-check" role="columnheader">
            <input
              type="checkbox"
              aria-label={t("notes", "select_all", "Select all")}
              checked={allChecked}
              onChange={() => setChecked(allChecked ? new Set() : new Set(notes.map((n) => n.id)))}
            />
          </span>
          <span className="notes-cell-title" role="columnheader">{t("notes", "column_title", "Title")}</span>
          {has("type") && <span className="notes-cell" role="columnheader">{t("notes", "column_type", "Type")}</span>}
          {has("tags") && <span className="notes-cell" role="columnheader">{t("notes", "column_tags", "Tags")}</span>}
          {has("date") && <span className="notes-cell" role="columnheader">{t("notes", "column_date", "Date")}</span>}
          {has("status") && <span className="notes-cell" role="columnheader">{t("notes", "column_status", "Status")}</span>}
          <span className="notes-cell-actions" role="columnheader" />
        </div>
      )}
      {notes.map((note) => {
        const tags = splitTags(note.tags);
        const span = timeSpan(note);
        return (
          <div key={note.id} className="notes-row" role="row" data-testid="note-row" data-note-id={note.id} onClick={() => actions.open(note)}>
            <span className="notes-cell-check" role="cell">
              <input type="checkbox" aria-label={displayTitle(note.title)} checked={checked.has(note.id)} onClick={(e) => e.stopPropagation()} onChange={() => toggle(note.id)} />
            </span>
            <span className="notes-cell-title" role="cell">{displayTitle(note.title)}</span>
            {has("type") && <span className="notes-cell" role="cell">{note.noteType === "manual" ? t("notes", "tab_manual", "Manual") : t("notes", "meeting_type", "Meeting")}</span>}
            {has("tags") && (
              <span className="notes-cell" role="cell">
                {tags.length === 0
                  ? "—"
                  : tags.map((tag) => (
                      <span key={tag} className={`notes-chip notes-chip-${chipClassOf(tag)}`}>
                        {tag}
                      </span>
                    ))}
              </span>
            )}
            {has("date") && (
              <span className="notes-cell" role="cell">
                {shortDate(note.createdAt)}
                {span && ` · ${span}`}
              </span>
            )}
            {has("status") && (
              <span className="notes-cell" role="cell">
                <StatusBadge note={note} />
              </span>
            )}
            <span className="notes-cell-actions" role="cell" onClick={(e) => e.stopPropagation()}>
              <button
                type="button"
                className={note.favorite ? "notes-icon-button is-on" : "notes-icon-button"}
                aria-label={note.favorite ? t("notes", "unfavorite", "Remove from favorites") : t("notes", "favorite", "Favorite")}
                onClick={() => actions.toggleFavorite(note)}
              >
                <StarIcon filled={note.favorite} />
              </button>
              <button type="button" className="notes-icon-button" aria-label={note.archived ? t("notes", "unarchive", "Unarchive") : t("notes", "archive", "Archive")} onClick={() => actions.toggleArchive(note)}>
                <ArchiveIcon />
              </button>
              <button type="button" className="notes-icon-button" aria-label={t("notes", "detach_tooltip", "Open in its own window")} onClick={() => actions.detach(note)}>
                <DetachIcon />
              </button>
              <button type="button" className="notes-icon-button" aria-label={t("notes", "delete", "Delete")} data-testid="row-delete" onClick={() => actions.requestDelete([note.id])}>
                <TrashIcon />
              </button>
            </span>
          </div>
        );
      })}
    </div>
  );
}
