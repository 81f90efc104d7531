import type { Note } from "../../../api/notes";

// What the cards, rows and calendar entries may ask of the panel.
export interface NoteActions {
  open: (note: Note) => void;
  // Settle once the change and the reload that follows it are done.
  toggleFavorite: (note: Note) => Promise<void>;
  toggleArchive: (note: Note) => Promise<void>;
  detach: (note: Note) => void;
  requestDelete: (ids: string[]) => void;
}
