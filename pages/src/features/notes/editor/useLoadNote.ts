import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { subscribe } from "../../../api/core";
import { notesApi, notesService, type Note } from "../../../api/notes";
import { logger } from "../../../lib/logger";
import { splitTags } from "../noteRules";

export interface LoadedNote {
  note: Note | null;
  setNote: Dispatch<SetStateAction<Note | null>>;
  editTitle: string;
  setEditTitle: Dispatch<SetStateAction<string>>;
  editContent: string;
  setEditContent: Dispatch<SetStateAction<string>>;
  editTags: string[];
  setEditTags: Dispatch<SetStateAction<string[]>>;
  loadNote: () => Promise<void>;
  refresh: () => Promise<void>;
  isLoading: boolean;
  // The back end no longer has the note (deleted in another window, cleared, or found missing by a save).
  gone: boolean;
  setGone: Dispatch<SetStateAction<boolean>>;
}

// One note by id for a window of its own. The edit fields are filled the first time the note is there
// only: a later load or update must not overwrite what the user is typing.
export function useLoadNote(noteId: string): LoadedNote {
  const [note, setNote] = useState<Note | null>(null);
  const [editTitle, setEditTitle] = useState("");
  const [editContent, setEditContent] = useState("");
  const [editTags, setEditTags] = useState<string[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [gone, setGone] = useState(false);
  const filled = useRef(false);

  const take = useCallback((found: Note) => {
    setNote(found);
    if (filled.current) return;
    filled.current = true;
    setEditTitle(found.title);
    setEditContent(found.content);
    setEditTags(splitTags(found.tags));
  }, []);

  const loadNote = useCallback(async () => {
    setIsLoading(true);
    try {
      const found = await notesService.getNote(noteId);
      if (found) take(found);
    } catch (e) {
      logger.error("useLoadNote: Failed to load note", {}, e);
    } finally {
      setIsLoading(false);
    }
  }, [noteId, take]);

  useEffect(() => {
    void loadNote();
  }, [loadNote]);

  useEffect(
    () =>
      subscribe(() =>
        notesApi.onNoteUpdated((updated) => {
          if (updated?.id !== noteId) return;
          setNote((current) => (current ? { ...current, title: updated.title, content: updated.content, tags: updated.tags, updatedAt: updated.updatedAt } : current));
        }),
      ),
    [noteId],
  );

  useEffect(() => {
    const stops = [
      subscribe(() => notesApi.onNoteDeleted((p) => p?.id === noteId && setGone(true))),
      subscribe(() => notesApi.onNotesCleared(() => setGone(true))),
    ];
    return () => stops.forEach((s) => s());
  }, [noteId]);

  return { note, setNote, editTitle, setEditTitle, editContent, setEditContent, editTags, setEditTags, loadNote, refresh: loadNote, isLoading, gone, setGone };
}
