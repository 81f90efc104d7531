// Note records for the notes tests.
import type { Note } from "../../api/notes";

let seq = 0;
export function makeNote(over: Partial<Note> = {}): Note {
  seq += 1;
  return {
    id: `n${seq}`,
    title: `Note ${seq}`,
    content: "",
    tags: null,
    noteType: "automatic",
    status: "ready",
    transcript: null,
    duration: null,
    favorite: false,
    archived: false,
    color: null,
    typeLabel: null,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    ...over,
  };
}
