import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { subscribe } from "../../api/core";
import { notesApi, notesService, takeEarlyNotes, type Note } from "../../api/notes";
import { useI18n } from "../../i18n/useI18n";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";
import { filterAndSort, initialFilters, splitTags, type NoteFilters } from "./noteRules";
import { tagStore, type NoteTag } from "./tagStore";

export interface NotesData {
  notes: Note[];
  tags: NoteTag[];
  filteredNotes: Note[];
  isLoading: boolean;
  isRefreshing: boolean;
  loadError: string | null;
  filters: NoteFilters;
  setFilters: Dispatch<SetStateAction<NoteFilters>>;
  getById: (id: string) => Note | null;
  refetch: () => Promise<void>;
  refresh: () => Promise<void>;
  createManualNote: (title: string, content: string, tags: string[]) => Promise<Note>;
  updateManualNote: (id: string, title: string, content: string, tags: string[], typeLabel?: string | null, createdAt?: number) => Promise<Note>;
  updateNote: (id: string, fields: Partial<Note>) => Promise<Note>;
  deleteNote: (id: string) => Promise<void>;
  incrementTagUsage: (name: string) => Promise<void>;
  createTag: (name: string) => Promise<NoteTag>;
  deleteTag: (id: string) => Promise<void>;
}

const loadAll = (early?: Promise<Note[]> | null) => Promise.all([early ?? notesApi.getNotes(), Promise.resolve().then(() => tagStore.getAllTags())]);

export function useNotesData(): NotesData {
  const { t } = useI18n();
  const [early] = useState(takeEarlyNotes);
  // A list that arrived before the first render is shown by it, with no loading state in between.
  const [notes, setNotes] = useState<Note[]>(() => early?.arrived ?? []);
  const [tags, setTags] = useState<NoteTag[]>(() => (early?.arrived ? tagStore.getAllTags() : []));
  const [isLoading, setIsLoading] = useState(!early?.arrived);
  const [isRefreshing, setIsRefreshing] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [filters, setFilters] = useState(initialFilters);
  // Ids deleted here whose deletion the back end has not confirmed: a load in between must not bring them back.
  const pending = useRef(new Set<string>());
  const notesRef = useRef(notes);
  notesRef.current = notes;
  const loadingText = useRef("");
  loadingText.current = t("notes", "loading_error", "Unable to load notes");

  // The first load leaves with the first render rather than after the frame the effects wait for: the
  // list is all the window shows.
  const [firstLoad] = useState(() => {
    if (early?.arrived) return null;
    const load = loadAll(early?.list);
    load.catch(() => {});
    return load;
  });

  const refetch = useCallback(async (started?: ReturnType<typeof loadAll>) => {
    setIsLoading(true);
    setLoadError(null);
    try {
      const [loaded, loadedTags] = await (started ?? loadAll());
      const present = new Set(loaded.map((n) => n.id));
      for (const id of [...pending.current]) if (!present.has(id)) pending.current.delete(id);
      setNotes(loaded.filter((n) => !pending.current.has(n.id)));
      setTags(loadedTags);
    } catch (e) {
      logger.error("[useNotesData] Failed to load notes:", {}, e);
      setLoadError(String(e ?? "") || loadingText.current);
    } finally {
      setIsLoading(false);
    }
  }, []);

  // A tag change touches no note: the tags alone are read again.
  const reloadTags = useCallback(() => setTags(tagStore.getAllTags()), []);
  // The note a command or an event gave back takes its place in the list (or comes first when new):
  // no reload, so the pager and the checked rows stay where they are.
  const apply = useCallback((note: Note | null | undefined) => {
    if (!note?.id || pending.current.has(note.id)) return;
    setNotes((list) => (list.some((n) => n.id === note.id) ? list.map((n) => (n.id === note.id ? note : n)) : [note, ...list]));
  }, []);

  // Callers reload from the back end; only the first load takes a load already under way.
  const reload = useCallback(() => refetch(), [refetch]);

  const refresh = useCallback(async () => {
    setIsRefreshing(true);
    try {
      await refetch();
    } finally {
      setIsRefreshing(false);
    }
  }, [refetch]);

  useEffect(() => {
    if (firstLoad) void refetch(firstLoad);
  }, [refetch, firstLoad]);

  useEffect(() => {
    const stops = [
      subscribe(() => notesApi.onNoteUpdated(apply)),
      subscribe(() => notesApi.onNoteCreated((note) => note?.id && !pending.current.has(note.id) && setNotes((list) => [note, ...list.filter((n) => n.id !== note.id)]))),
      // A note the back end no longer has must leave the list: editing it would fail.
      subscribe(() =>
        notesApi.onNoteDeleted((p) => {
          logger.info("[useNotesData] Note deleted", { id: p?.id });
          if (p?.id) setNotes((list) => list.filter((n) => n.id !== p.id));
        }),
      ),
      subscribe(() => notesApi.onNotesCleared(() => void refetch())),
      // The hourly retention reports 0 most of the time; a refetch would send the pager back to page 1.
      subscribe(() =>
        notesApi.onNotesCleanup((count) => {
          if (typeof count === "number" && count > 0) void refetch();
        }),
      ),
    ];
    return () => stops.forEach((s) => s());
  }, [refetch, apply]);

  const filteredNotes = useMemo(() => filterAndSort(notes, filters), [notes, filters]);
  const getById = useCallback((id: string) => notesRef.current.find((n) => n.id === id) ?? null, []);

  // A tag counts once per note it joins, not once per save of a note that already had it.
  const recordTags = useCallback(
    (names: string[], had: string | null = null) => {
      const before = new Set(splitTags(had).map((n) => n.toLowerCase()));
      const added = names.filter((name) => name.trim() && !before.has(name.trim().toLowerCase()));
      for (const name of added) tagStore.incrementTagUsage(name);
      if (added.length > 0) reloadTags();
    },
    [reloadTags],
  );

  const untitled = useRef("");
  untitled.current = t("notes", "untitled_note", "Untitled note");

  const createManualNote = useCallback(
    async (title: string, content: string, names: string[]) => {
      const note = await notesService.createManualNote(title.trim() || untitled.current, content, names);
      trackEvent("notes.created_manual", { hasTags: names.length > 0, contentLength: content.length });
      recordTags(names);
      apply(note);
      return note;
    },
    [apply, recordTags],
  );

  // The answer replaces the loaded note: a refetch would reset the list while the user types.
  const updateManualNote = useCallback(
    async (id: string, title: string, content: string, names: string[], typeLabel?: string | null, createdAt?: number) => {
      const fields: Partial<Note> = { title: title.trim() || untitled.current, content, tags: names.join(",") };
      if (typeLabel !== undefined) fields.typeLabel = typeLabel ?? "";
      if (createdAt !== undefined) fields.createdAt = createdAt;
      const had = notesRef.current.find((n) => n.id === id)?.tags ?? null;
      const note = await notesService.updateNote(id, fields);
      recordTags(names, had);
      apply(note);
      return note;
    },
    [recordTags, apply],
  );

  const updateNote = useCallback(
    async (id: string, fields: Partial<Note>) => {
      const note = await notesService.updateNote(id, fields);
      apply(note);
      return note;
    },
    [apply],
  );

  const deleteNote = useCallback(
    async (id: string) => {
      pending.current.add(id);
      setNotes((list) => list.filter((n) => n.id !== id));
      try {
        await notesService.deleteNote(id);
        pending.current.delete(id);
      } catch (e) {
        pending.current.delete(id);
        await refetch();
        throw e;
      }
    },
    [refetch],
  );

  const incrementTagUsage = useCallback(
    async (name: string) => {
      tagStore.incrementTagUsage(name);
      reloadTags();
    },
    [reloadTags],
  );
  const createTag = useCallback(
    async (name: string) => {
      const tag = tagStore.createTag(name);
      reloadTags();
      return tag;
    },
    [reloadTags],
  );
  const deleteTag = useCallback(
    async (id: string) => {
      tagStore.deleteTag(id);
      reloadTags();
    },
    [reloadTags],
  );

  return {
    notes,
    tags,
    filteredNotes,
    isLoading,
    isRefreshing,
    loadError,
    filters,
    setFilters,
    getById,
    refetch: reload,
    refresh,
    createManualNote,
    updateManualNote,
    updateNote,
    deleteNote,
    incrementTagUsage,
    createTag,
    deleteTag,
  };
}
