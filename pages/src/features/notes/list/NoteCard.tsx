import { useState, type MouseEvent } from "react";
import type { Note } from "../../../api/notes";
import { useI18n } from "../../../i18n/useI18n";
import type { NoteActions } from "./actions";
import { NotePreview } from "./NotePreview";
import { shortDate, timeSpan } from "./dates";
import { ArchiveIcon, DetachIcon, MoreIcon, StarIcon, TrashIcon } from "../icons";
import { displayTitle, splitTags } from "../noteRules";
import { StatusBadge } from "./StatusBadge";
import { timeLabel } from "./calendarRules";
import { sanitizeNoteHtml } from "../sanitizeNoteHtml";

const stop = (e: MouseEvent) => e.stopPropagation();

// The first card written pays for the engine's first date formats and the first preview cleaned: done
// while the list loads, the first page does not wait for them.
export function prepareCards(): void {
  shortDate(Date.now());
  timeLabel(new Date());
  sanitizeNoteHtml("<p></p>");
}

export function NoteCard({ note, actions }: { note: Note; actions: NoteActions }) {
  const { t } = useI18n();
  const [menuOpen, setMenuOpen] = useState(false);
  const span = timeSpan(note);
  const tags = splitTags(note.tags);
  const generating = note.noteType === "automatic" && note.status === "generating";
  const hasBody = !!(note.content || note.transcript);

  return (
    <article className="note-card" data-testid="note-card" data-note-id={note.id} onClick={() => actions.open(note)} onMouseLeave={() => setMenuOpen(false)}>
      <header className="note-card-head">
        <button
          type="button"
          className={note.favorite ? "notes-icon-button is-on" : "notes-icon-button"}
          title={note.favorite ? t("notes", "unfavorite", "Remove from favorites") : t("notes", "favorite", "Favorite")}
          aria-label={note.favorite ? t("notes", "unfavorite", "Remove from favorites") : t("notes", "favorite", "Favorite")}
          aria-pressed={note.favorite}
          data-testid="favorite-toggle"
          onClick={(e) => {
            stop(e);
            actions.toggleFavorite(note);
          }}
        >
          <StarIcon filled={note.favorite} />
        </button>
        <span className="note-card-date">{shortDate(note.createdAt)}</span>
        {span && <span className="note-card-span">{span}</span>}
        <StatusBadge note={note} />
        <span className="note-card-hover" onClick={stop}>
          <button
            type="button"
            className="notes-icon-button"
            title={t("notes", "detach_tooltip", "Open in its own window")}
            aria-label={t("notes", "detach_tooltip", "Open in its own window")}
            data-testid="detach-button"
            onClick={() => actions.detach(note)}
          >
            <DetachIcon />
          </button>
          <span className="notes-menu-anchor">
            <button type="button" className="notes-icon-button" aria-label={t("notes", "more_actions", "More actions")} aria-expanded={menuOpen} data-testid="card-menu" onClick={() => setMenuOpen((o) => !o)}>
              <MoreIcon />
            </button>
            {menuOpen && (
              <div className="notes-menu" role="menu">
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setMenuOpen(false);
                    actions.toggleArchive(note);
                  }}
                >
                  <ArchiveIcon /> {note.archived ? t("notes", "unarchive", "Unarchive") : t("notes", "archive", "Archive")}
                </button>
                <button
                  type="button"
                  role="menuitem"
                  className="is-danger"
                  data-testid="card-delete"
                  onClick={() => {
                    setMenuOpen(false);
                    actions.requestDelete([note.id]);
                  }}
                >
                  <TrashIcon /> {t("notes", "delete", "Delete")}
                </button>
              </div>
            )}
          </span>
        </span>
      </header>
      <h3 className="note-card-title">{displayTitle(note.title)}</h3>
      <div className="note-card-body">
        {generating ? (
          <div className="note-card-generating">
            <p>{t("notes", "generating_note", "Generating your note...")}</p>
            <span className="notes-pulse" />
            <span className="notes-pulse" />
            <span className="notes-pulse" />
          </div>
        ) : hasBody ? (
          note.content ? (
          <NotePreview html={note.content} className="note-card-content" />
        ) : (
          <div className="note-card-content">{note.transcript}</div>
        )
        ) : (
          <p className="notes-muted">{t("notes", "no_preview", "No preview available")}</p>
        )}
      </div>
      {note.noteType === "manual" && tags.length > 0 && (
        <footer className="note-card-tags">
          {tags.slice(0, 2).map((tag) => (
            <span key={tag} className="notes-chip">
              #{tag}
            </span>
          ))}
          {tags.length > 2 && <span className="notes-chip">+{tags.length - 2}</span>}
        </footer>
      )}
    </article>
  );
}
