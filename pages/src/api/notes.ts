import { invoke, listen } from "../bridge/ipc";
import { on, onBare, type Listener } from "./core";
import { trackEvent } from "../lib/analytics";

// A stored note as the back end sends it.
export interface Note {
  id: string;
  title: string;
  content: string;
  tags: string | null;
  noteType: string;
  status: string;
  transcript: string | null;
  duration: number | null;
  favorite: boolean;
  archived: boolean;
  color: string | null;
  typeLabel: string | null;
  createdAt: number;
  updatedAt: number;
}

export const notesApi = {
  getNotes: () => invoke<Note[]>("get_notes"),
  // One note by id, or null when there is none.
  getNote: (id: string) => invoke<Note | null>("get_note", { id }),
  // Without createdAt the note is dated now.
  createNote: (args: { title: string; content: string; tags?: string; noteType?: string; status?: string; transcript?: string; duration?: number; createdAt?: number }) =>
    invoke<Note>("create_note", args),
  updateNote: (id: string, fields: Record<string, unknown>) => invoke<Note>("update_note", { id, ...fields }),
  deleteNote: (id: string) => invoke<void>("delete_note", { id }),
  cleanupOldNotes: (days: number) => invoke<number>("cleanup_old_notes", { autoDeleteDays: days }),
  // A duration or start time that is not known is left out.
  generateNoteFromTranscript: (transcript: string, token: string, durationSec?: number | null, sessionStartedAt?: number | null) => {
    const args: Record<string, unknown> = { transcript, token };
    if (durationSec !== undefined && durationSec !== null) args.durationSec = durationSec;
    if (sessionStartedAt !== undefined && sessionStartedAt !== null) args.sessionStartedAt = sessionStartedAt;
    return invoke<void>("generate_note_from_transcript", args);
  },
  searchNotes: (query: string) => invoke<Note[]>("search_notes", { query }),
  filterNotes: (noteType?: string, status?: string) => invoke<Note[]>("filter_notes", { noteType, status }),
  getAutomaticNotes: () => invoke<Note[]>("get_automatic_notes"),
  getManualNotes: () => invoke<Note[]>("get_manual_notes"),
  clearAllNotes: () => invoke<number>("clear_all_notes"),
  onNoteCreated: on<Note>("notes:created"),
  onNoteUpdated: on<Note>("notes:updated"),
  onNoteDeleted: on<{ id: string }>("notes:deleted"),
  // The back end sends `{}` and `{count}`; the pages want nothing and the count.
  onNotesCleared: onBare("notes:cleared"),
  onNotesCleanup: (cb: Listener<number>) => listen<{ count: number }>("notes:cleanup", (p) => cb(p.count)),
};

// The notes window's first list is asked for as its page starts, not once the window's script has
// loaded: the list and the script are then on their way together. The window's data takes it, once.
export interface EarlyNotes {
  list: Promise<Note[]>;
  arrived?: Note[];
}

let early: EarlyNotes | null = null;

export function askNotesEarly(): void {
  const asked: EarlyNotes = { list: notesApi.getNotes() };
  asked.list.then(
    (notes) => void (asked.arrived = notes),
    () => {},
  );
  early = asked;
}

export function takeEarlyNotes(): EarlyNotes | null {
  const taken = early;
  early = null;
  return taken;
}

export const notesService = {
  createManualNote(title: string, content: string, tags: string[] = []) {
    const args: Parameters<typeof notesApi.createNote>[0] = { title, content, noteType: "manual", status: "ready" };
    if (tags.length > 0) args.tags = tags.join(",");
    return notesApi.createNote(args);
  },
  getNote: (id: string) => notesApi.getNote(id),
  getAllNotes: () => notesApi.getNotes(),
  updateNote(id: string, note: Partial<Note>) {
    const fields: Record<string, unknown> = {};
    for (const key of ["title", "content", "tags", "status", "transcript", "duration", "favorite", "archived", "color", "typeLabel", "createdAt"] as const) {
      const value = note[key];
      if (value === undefined) continue;
      if (value === null && ["tags", "transcript", "duration", "color", "typeLabel"].includes(key)) continue;
      fields[key] = value;
    }
    return notesApi.updateNote(id, fields);
  },
  // The user's deletion of a note; the retention clean-up is not counted.
  async deleteNote(id: string): Promise<void> {
    await notesApi.deleteNote(id);
    trackEvent("notes.deleted");
  },
  // 0 days is "never": nothing is asked of the back end.
  async cleanupOldNotes(days: number): Promise<number> {
    if (!days) return 0;
    return notesApi.cleanupOldNotes(days);
  },
};
