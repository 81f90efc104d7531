import { useEffect, useMemo, useState } from "react";
import type { Note } from "../../../api/notes";
import { useI18n } from "../../../i18n/useI18n";
import type { NoteActions } from "./actions";
import { NoteCard, prepareCards } from "./NoteCard";
import { NotesCalendar } from "./NotesCalendar";
import { NotesTable } from "./NotesTable";
import { emptyStateKind, pageCount, pagerItems, pageSlice, type NoteFilters, type ViewMode } from "../noteRules";

export interface NotesGridProps {
  notes: Note[];
  filteredNotes: Note[];
  filters: NoteFilters;
  mode: ViewMode;
  isLoading: boolean;
  loadError: string | null;
  actions: NoteActions;
  onRetry: () => void;
  onCreate: () => void;
  onOpenListen: () => void;
}

export function Pager({ page, last, onPage }: { page: number; last: number; onPage: (p: number) => void }) {
  const { t } = useI18n();
  if (last <= 1) return null;
  return (
    <nav className="notes-pager" data-testid="pager">
      <button type="button" aria-label={t("notes", "previous_page", "Previous page")} disabled={page <= 1} onClick={() => onPage(page - 1)}>
        ‹
      </button>
      {pagerItems(page, last).map((item, i) =>
        item === "…" ? (
          <span key={`gap-${i}`} className="notes-pager-gap">
            …
          </span>
        ) : (
          <button key={item} type="button" aria-current={item === page ? "page" : undefined} className={item === page ? "is-on" : ""} onClick={() => onPage(item)}>
            {item}
          </button>
        ),
      )}
      <button type="button" aria-label={t("notes", "next_page", "Next page")} disabled={page >= last} onClick={() => onPage(page + 1)}>
        ›
      </button>
    </nav>
  );
}

function EmptyState({ filters, onCreate, onOpenListen }: Pick<NotesGridProps, "filters" | "onCreate" | "onOpenListen">) {
  const { t } = useI18n();
  const kind = emptyStateKind(filters);
  let title: string;
  let help: string;
  let action: { label: string; run: () => void } | null = null;
  if (kind === "filtered") {
    title = t("notes", "no_filtered_notes", "No notes match these filters");
    help = t("notes", "no_filtered_notes_help", "Change or clear the filters to see more notes.");
  } else if (kind === "favorites") {
    title = t("notes", "no_favorites", "No favorites");
    help = t("notes", "no_favorites_help", "Mark a note as favorite to find it here.");
  } else if (kind === "archived") {
    title = t("notes", "no_archived", "No archived notes");
    help = t("notes", "no_archived_help", "Archived notes appear here.");
  } else if (kind === "manual") {
    title = t("notes", "manual_empty_state", "No manual notes");
    help = t("notes", "manual_empty_help", "Create a note to keep your ideas.");
    action = { label: t("notes", "create_note", "Create note"), run: onCreate };
  } else {
    title = t("notes", "auto_empty_state", "No automatic notes");
    help = t("notes", "auto_empty_help", "Notes are created automatically after each Listen session.");
    action = { label: t("notes", "open_listen", "Open Listen"), run: onOpenListen };
  }
  return (
    <div className="notes-empty" data-testid="notes-empty" data-kind={kind}>
      <h3>{title}</h3>
      <p>{help}</p>
      {action && (
        <button type="button" className="notes-primary" onClick={action.run}>
          {action.label}
        </button>
      )}
    </div>
  );
}

export function NotesGrid({ notes, filteredNotes, filters, mode, isLoading, loadError, actions, onRetry, onCreate, onOpenListen }: NotesGridProps) {
  const { t } = useI18n();
  // The page belongs to one list: a list of other notes, or in another order, starts on page 1; a note
  // that changed in place (saved, flagged, coloured) keeps the page.
  const listKey = useMemo(() => filteredNotes.map((n) => n.id).join("\n"), [filteredNotes]);
  const [paged, setPaged] = useState({ of: listKey, page: 1 });
  const page = paged.of === listKey ? paged.page : 1;
  const setPage = (p: number) => setPaged({ of: listKey, page: p });
  const waiting = isLoading && notes.length === 0;
  useEffect(() => {
    if (waiting) prepareCards();
  }, [waiting]);

  if (waiting)
    return (
      <div className="notes-loading" data-testid="notes-loading">
        {t("notes", "loading", "Loading notes...")}
      </div>
    );
  if (loadError && notes.length === 0)
    return (
      <div className="notes-empty notes-load-error" role="alert" data-testid="notes-load-error">
        <h3>{t("notes", "loading_error", "Unable to load notes")}</h3>
        <p>{loadError}</p>
        <button type="button" className="notes-primary" onClick={onRetry}>
          {t("notes", "retry_loading", "Retry")}
        </button>
      </div>
    );
  if (mode === "calendar") return <NotesCalendar notes={filteredNotes} searching={!!filters.q || !!filters.tag} onOpen={actions.open} />;
  if (filteredNotes.length === 0) return <EmptyState filters={filters} onCreate={onCreate} onOpenListen={onOpenListen} />;

  const last = pageCount(filteredNotes.length);
  const current = Math.min(page, last);
  const shown = pageSlice(filteredNotes, current);
  return (
    <div className="notes-list" data-testid="notes-list" data-page={current}>
      {mode === "list" ? (
        <NotesTable notes={shown} allNotes={notes} listKey={listKey} columns={filters.visibleColumns} actions={actions} />
      ) : (
        <div className="notes-cards">
          {shown.map((n) => (
            <NoteCard key={n.id} note={n} actions={actions} />
          ))}
        </div>
      )}
      <Pager page={current} last={last} onPage={setPage} />
    </div>
  );
}
