import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { isBridgeAvailable, subscribe } from "../../api/core";
import { notesApi, type Note } from "../../api/notes";
import { pageEvents } from "../../api/pageEvents";
import { windowApi } from "../../api/windows";
import { useI18n } from "../../i18n/useI18n";
import { pluralCategory } from "../../i18n/translate";
import { logger } from "../../lib/logger";
import { useToast } from "../../lib/toast";
import type { NoteActions } from "./list/actions";
import { DeleteDialog } from "./list/DeleteDialog";
import { useEscapeLayer } from "./escapeLayers";
import { FiltersBar, FOCUS_SEARCH_EVENT } from "./list/FiltersBar";
import { applySelection, displayTitle, selectionMode, effectiveSelection, listKeyAction, readViewMode, writeViewMode, type ViewMode } from "./noteRules";
import { NotesGrid } from "./list/NotesGrid";
import { useSelectionTitle } from "./selectionTitle";
import { useNotesData } from "./useNotesData";

// The editor, the exports, the chat and the import serve a note once opened: they load when first used,
// not with the list.
const NoteDetailView = lazy(() => import("./editor/NoteDetailView").then((m) => ({ default: m.NoteDetailView })));
const NoteCreateView = lazy(() => import("./editor/NoteCreateView").then((m) => ({ default: m.NoteCreateView })));
const ImportNotesModal = lazy(() => import("./transfer/ImportNotesModal").then((m) => ({ default: m.ImportNotesModal })));

type PanelView = { kind: "list" } | { kind: "detail"; id: string } | { kind: "create" };

export function NotesPanel() {
  const { t, language } = useI18n();
  const toast = useToast();
  const data = useNotesData();
  const { filters, setFilters, refetch } = data;
  const [mode, setModeState] = useState<ViewMode>(() => readViewMode());
  const [view, setView] = useState<PanelView>({ kind: "list" });
  const [confirmIds, setConfirmIds] = useState<string[] | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  // Checked at once, before a render: a second request in the same turn must not open a second dialog.
  const busy = useRef(false);
  const titleOf = useSelectionTitle();
  const said = useRef({ t, toast });
  said.current = { t, toast };

  const setMode = useCallback((m: ViewMode) => {
    setModeState(m);
    writeViewMode(m);
  }, []);

  const modeRef = useRef(mode);
  modeRef.current = mode;
  useEffect(() => {
    if (!isBridgeAvailable()) return;
    return subscribe(() =>
      pageEvents.onNotesRailSelect((p) => {
        setFilters((f) => applySelection(f, modeRef.current, p?.selection).filters);
        const next = selectionMode(modeRef.current, p?.selection);
        if (next !== modeRef.current) setMode(next);
      }),
    );
  }, [setFilters, setMode]);

  const selection = effectiveSelection(filters, mode);
  const inList = view.kind === "list";
  useEffect(() => {
    if (!inList || !isBridgeAvailable()) return;
    pageEvents.sendNotesSelectionState(selection).catch((e) => logger.warn("[NotesPanel] Failed to send the selection", { error: String(e) }));
  }, [selection, inList]);

  useEffect(() => {
    if (!isBridgeAvailable()) return;
    const stops = [
      subscribe(() =>
        notesApi.onNoteCreated((note) => {
          if (note?.noteType !== "automatic") return;
          // The data hook has put the note first already.
          said.current.toast.success(said.current.t("toasts", "note_generated", "Note generated"));
        }),
      ),
      subscribe(() =>
        notesApi.onNoteUpdated((note) => {
          if (note?.status === "error") said.current.toast.error(said.current.t("notes", "generation_error", "Generation error"));
        }),
      ),
    ];
    return () => stops.forEach((s) => s());
  }, []);

  const startCreate = useCallback(() => setView({ kind: "create" }), []);
  // The detail view is the outermost layer of its own Escape chain (the create view keeps its draft first).
  useEscapeLayer(view.kind === "detail", () => setView({ kind: "list" }));

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (view.kind !== "list" || confirmIds || importOpen) return;
      const action = listKeyAction(e, e.target);
      if (!action) return;
      e.preventDefault();
      if (action === "search") window.dispatchEvent(new Event(FOCUS_SEARCH_EVENT));
      else startCreate();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [view.kind, confirmIds, importOpen, startCreate]);

  const flip = useCallback(
    (note: Note, field: "favorite" | "archived") => {
      const loaded = data.getById(note.id) ?? note;
      return data.updateNote(note.id, { [field]: !loaded[field] }).then(
        () => {},
        (e) => logger.error(`[NotesPanel] Failed to toggle ${field}:`, {}, e),
      );
    },
    [data],
  );

  const actions: NoteActions = useMemo(
    () => ({
      open: (note) => setView({ kind: "detail", id: note.id }),
      toggleFavorite: (note) => flip(note, "favorite"),
      toggleArchive: (note) => flip(note, "archived"),
      detach: (note) => {
        windowApi
          .openDetachedNoteWindow({ noteId: note.id, title: displayTitle(note.title), width: 600, height: 700 })
          .catch((e) => {
            logger.error("[NotesPanel] Failed to detach note:", {}, e);
            toast.error(t("notes", "detach_error", "Note could not be detached"));
          });
      },
      requestDelete: (ids) => {
        if (busy.current || ids.length === 0) return;
        busy.current = true;
        setConfirmIds(ids);
      },
    }),
    [flip, toast, t],
  );

  const confirmDelete = async () => {
    const ids = confirmIds ?? [];
    setConfirmIds(null);
    setDeleting(true);
    if (view.kind === "detail" && ids.includes(view.id)) setView({ kind: "list" });
    const results = await Promise.allSettled(ids.map((id) => data.deleteNote(id)));
    if (results.some((r) => r.status === "rejected")) toast.error(t("notes", "error_deleting", "Error deleting note"));
    setDeleting(false);
    busy.current = false;
  };
  const cancelDelete = () => {
    setConfirmIds(null);
    busy.current = false;
  };

  const openListen = () => {
    windowApi
      .openListenWindow()
      .then(() => windowApi.openListenRailWindow())
      .catch((e) => logger.error("[NotesPanel] Failed to open Listen:", {}, e));
  };

  const count = data.filteredNotes.length;
  const detail = view.kind === "detail" ? (data.notes.find((n) => n.id === view.id) ?? null) : null;
  // A note deleted elsewhere (another window, the retention) takes its detail view with it.
  const gone = view.kind === "detail" && !detail && !data.isLoading;
  useEffect(() => {
    if (gone) setView({ kind: "list" });
  }, [gone]);

  return (
    <div className="notes-panel" data-testid="notes-panel" data-selection={selection} data-deleting={deleting}>
      {view.kind === "list" && (
        <>
          <header className="notes-header">
            <h2 data-testid="notes-heading">{titleOf(selection)}</h2>
            <span className="notes-count" data-testid="notes-count">
              {(pluralCategory(language, count) === "one" ? t("notes", "note_count_singular", "{count} note") : t("notes", "note_count_plural", "{count} notes")).replace("{count}", String(count))}
            </span>
            {filters.tab === "manual" && (
              <>
                <button type="button" className="notes-pill" onClick={() => setImportOpen(true)}>
                  {t("import", "import_notes", "Import notes")}
                </button>
                <button type="button" className="notes-primary" onClick={startCreate}>
                  {t("notes", "create_note", "Create note")}
                </button>
              </>
            )}
          </header>
          <FiltersBar
            filters={filters}
            setFilters={setFilters}
            tags={data.tags}
            mode={mode}
            setMode={setMode}
            onCreateTag={(name) => void data.createTag(name).catch((e) => logger.error("[NotesPanel] Failed to create tag:", {}, e))}
            onDeleteTag={(tag) => void data.deleteTag(tag.id).catch((e) => logger.error("[NotesPanel] Failed to delete tag:", {}, e))}
          />
          <NotesGrid
            notes={data.notes}
            filteredNotes={data.filteredNotes}
            filters={filters}
            mode={mode}
            isLoading={data.isLoading}
            loadError={data.loadError}
            actions={actions}
            onRetry={() => void refetch()}
            onCreate={startCreate}
            onOpenListen={openListen}
          />
        </>
      )}
      <Suspense fallback={null}>
        {view.kind === "detail" && detail && (
          <NoteDetailView key={detail.id} note={detail} data={data} onBack={() => setView({ kind: "list" })} onDelete={actions.requestDelete} />
        )}
        {view.kind === "create" && <NoteCreateView data={data} onDone={() => setView({ kind: "list" })} />}
        {importOpen && <ImportNotesModal onClose={() => setImportOpen(false)} onImported={refetch} />}
      </Suspense>
      {confirmIds && <DeleteDialog count={confirmIds.length} busy={deleting} onCancel={cancelDelete} onConfirm={() => void confirmDelete()} />}
    </div>
  );
}
