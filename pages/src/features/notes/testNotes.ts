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

// What the fake needs of the tests' mock back end, which the pages' own modules may not import.
interface Replies {
  reply(command: string, answer: (args: never) => unknown): unknown;
}

// The notes store of the back end, in memory: it answers the notes commands on the mock back end
// from `list`, which a test fills and reads. As the real store does, an update moves a note's
// `updatedAt` on and every answer is a copy.
export class FakeNotes {
  list: Note[] = [];

  constructor(backend: Replies) {
    const copy = (id: string) => {
      const n = this.list.find((x) => x.id === id);
      return n ? { ...n } : null;
    };
    backend.reply("get_notes", () => this.list.map((n) => ({ ...n })));
    backend.reply("get_note", (a: { id: string }) => copy(a.id));
    backend.reply("create_note", (a: Partial<Note>) => {
      const note = makeNote({ ...a, tags: a.tags ?? null });
      this.list.push(note);
      return { ...note };
    });
    backend.reply("update_note", (a: Partial<Note> & { id: string }) => {
      this.list = this.list.map((n) => (n.id === a.id ? { ...n, ...a, updatedAt: n.updatedAt + 1 } : n));
      return copy(a.id);
    });
    backend.reply("delete_note", (a: { id: string }) => {
      this.list = this.list.filter((n) => n.id !== a.id);
      return null;
    });
  }
}
