import type { Note } from "../../api/notes";

// What the cards, rows and calendar entries may ask of the panel.
export interface NoteActions {
  open: (note: Note) => void;
  toggleFavorite: (note: Note) => void;
  toggleArchive: (note: Note) => void;
  detach: (note: Note) => void;
  requestDelete: (ids: string[]) => void;
}
