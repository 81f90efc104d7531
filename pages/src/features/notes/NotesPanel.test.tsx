// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { askNotesEarly, takeEarlyNotes, type Note } from "../../api/notes";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { ToastProvider } from "../../lib/toast";
import { useSettingsStore } from "../../stores/settingsStore";
import NotesView from "./notes.entry";
import { FakeNotes, makeNote } from "./testNotes";
// The views the panel loads on first use, loaded ahead so that a test does not wait on their first transform.
import "./transfer/ImportNotesModal";
import "./editor/NoteChatPanel";
import "./editor/NoteCreateView";
import "./editor/NoteDetailView";
import { toasts } from "./notes.testkit";

let backend: MockBackend;
// Events with the renders they cause applied before the next line.
const fire = new Proxy(fireEvent, {
  get: (target, name: keyof typeof fireEvent) => (el: Element, init?: object) => {
    let out = false;
    act(() => {
      out = (target[name] as (el: Element, init?: object) => boolean)(el, init);
    });
    return out;
  },
});
let store: FakeNotes;

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en", enableNotifications: true });
});

beforeEach(() => {
  localStorage.clear();
  backend = new MockBackend();
  store = new FakeNotes(backend);
  backend
    .reply("has_notch", false)
    .reply("open_listen_window", null)
    .reply("open_listen_rail_window", null)
    .reply("open_detached_note_window", null)
    .reply("close_notes_window", null);
  backend.install("notes");
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  takeEarlyNotes();
  cleanup();
  vi.restoreAllMocks();
});

async function open(notes: Note[], mode?: string) {
  store.list = notes;
  if (mode) localStorage.setItem("dorv.notes.viewMode.v2", mode);
  render(
    <ToastProvider>
      <NotesView />
    </ToastProvider>,
  );
  await waitFor(() => expect(backend.callsOf("get_notes")).toHaveLength(1));
  await act(async () => {});
}

const ids = (testId = "note-card") => screen.queryAllByTestId(testId).map((e) => e.getAttribute("data-note-id"));
const selectionStates = () => backend.calls.filter((c) => c.command === "plugin:event|emit_to" && (c.args as { event: string }).event === "notes:selection-state").map((c) => (c.args as { payload: { selection: string } }).payload.selection);
const autos = (n: number, over: Partial<Note> = {}) => Array.from({ length: n }, (_, i) => makeNote({ id: `a${i}`, createdAt: 1_700_000_000_000 - i * 1000, ...over }));

describe("the list and the rail's selection", () => {
  it("starts on automatic notes, says so to the rail, and follows a rail click", async () => {
    await open([makeNote({ id: "auto1" }), makeNote({ id: "man1", noteType: "manual" }), makeNote({ id: "fav1", noteType: "manual", favorite: true })]);
    expect(ids()).toEqual(["auto1"]);
    expect(screen.getByTestId("notes-heading").textContent).toBe("Automatic");
    expect(screen.getByTestId("notes-count").textContent).toBe("1 note");
    expect(selectionStates()).toEqual(["auto"]);

    act(() => backend.emit("notesrail:select", { selection: "manual" }));
    expect(ids()).toEqual(["man1", "fav1"]);
    expect(screen.getByTestId("notes-count").textContent).toBe("2 notes");
    act(() => backend.emit("notesrail:select", { selection: "favorites" }));
    expect(ids()).toEqual(["fav1"]);
    act(() => backend.emit("notesrail:select", { selection: "calendar" }));
    expect(screen.getByTestId("notes-calendar")).toBeTruthy();
    expect(localStorage.getItem("dorv.notes.viewMode.v2")).toBe("calendar");
    act(() => backend.emit("notesrail:select", { selection: "nonsense" }));
    expect(screen.queryByTestId("notes-calendar")).toBeNull();
    expect(screen.getByTestId("notes-heading").textContent).toBe("All notes");
    expect(selectionStates()).toEqual(["auto", "manual", "favorites", "calendar", "all"]);
  });

  it("pages 35 notes by 10, keeps the page when a note changes in place, and goes back to page 1 when the list does", async () => {
    await open(autos(35));
    const pager = screen.getByTestId("pager");
    expect(within(pager).getAllByRole("button").map((b) => b.textContent)).toEqual(["‹", "1", "2", "3", "4", "›"]);
    expect(screen.getByLabelText("Previous page")).toHaveProperty("disabled", true);
    fire.click(within(pager).getByText("4"));
    expect(ids()).toEqual(["a30", "a31", "a32", "a33", "a34"]);
    expect(screen.getByLabelText("Next page")).toHaveProperty("disabled", true);
    act(() => backend.emit("notes:updated", { ...store.list[31], content: "<p>autosaved</p>", updatedAt: Date.now() }));
    expect(screen.getByTestId("notes-list").getAttribute("data-page")).toBe("4");
    act(() => backend.emit("notes:created", makeNote({ id: "fresh" })));
    expect(screen.getByTestId("notes-list").getAttribute("data-page")).toBe("1");
  });

  it.each([
    ["automatic", {}, "No automatic notes", "Open Listen"],
    ["manual", { selection: "manual" }, "No manual notes", "Create note"],
    ["favourites", { selection: "favorites" }, "No favorites", null],
  ])("an empty %s list says so", async (_name, event, title, action) => {
    await open([makeNote({ id: "arch", archived: true, noteType: "manual" })]);
    if ("selection" in event) act(() => backend.emit("notesrail:select", event));
    const empty = screen.getByTestId("notes-empty");
    expect(within(empty).getByRole("heading").textContent).toBe(title);
    expect(within(empty).queryByRole("button")?.textContent ?? null).toBe(action);
  });

  it("Open Listen opens the listen window, then its rail", async () => {
    await open([]);
    fire.click(screen.getByText("Open Listen"));
    await waitFor(() => expect(backend.calls.map((c) => c.command).filter((c) => c.startsWith("open_listen"))).toEqual(["open_listen_window", "open_listen_rail_window"]));
  });
});

// The page's start asks for the list before the window's script has loaded (askNotesEarly).
describe("the list asked for at the page's start", () => {
  const view = () =>
    render(
      <ToastProvider>
        <NotesView />
      </ToastProvider>,
    );

  it("a list that has arrived is the first render's, with no loading state and no second call", async () => {
    store.list = autos(3);
    askNotesEarly();
    await act(async () => {});
    view();
    expect(ids()).toEqual(["a0", "a1", "a2"]);
    expect(screen.queryByTestId("notes-loading")).toBeNull();
    await act(async () => {});
    expect(backend.callsOf("get_notes")).toHaveLength(1);
  });

  it("a list still on its way is waited for, not asked for again", async () => {
    store.list = autos(2);
    askNotesEarly();
    view();
    expect(screen.getByTestId("notes-loading")).toBeTruthy();
    await waitFor(() => expect(ids()).toEqual(["a0", "a1"]));
    expect(backend.callsOf("get_notes")).toHaveLength(1);
  });

  it("a list that failed shows the load error, and Retry asks again", async () => {
    backend.fail("get_notes", "database is locked");
    askNotesEarly();
    view();
    await waitFor(() => expect(screen.getByTestId("notes-load-error").textContent).toContain("database is locked"));
    store.list = autos(1);
    backend.reply("get_notes", () => store.list.map((n) => ({ ...n })));
    fire.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(ids()).toEqual(["a0"]));
    expect(backend.callsOf("get_notes")).toHaveLength(2);
  });
});

describe("keys and search", () => {
  it("'/' opens and focuses the search, typing filters, and keys typed there are text", async () => {
    await open([makeNote({ id: "x", title: "Budget review" }), makeNote({ id: "y", title: "Hiring" })]);
    expect(screen.queryByTestId("search-input")).toBeNull();
    fire.keyDown(document.body, { key: "/" });
    const input = await screen.findByTestId("search-input");
    expect(document.activeElement).toBe(input);
    fire.input(input, { target: { value: "budg" } });
    expect(ids()).toEqual(["x"]);
    expect(screen.getByTestId("filter-button").textContent).toBe("Filter");
    fire.keyDown(input, { key: "n" });
    expect(screen.queryByTestId("notes-create")).toBeNull();
    fire.click(screen.getByTestId("clear-filters"));
    expect(ids()).toEqual(["x", "y"]);
  });

  it("Ctrl+K focuses the search and 'n' asks for a new note", async () => {
    await open([makeNote()]);
    fire.keyDown(document.body, { key: "k", ctrlKey: true });
    expect(document.activeElement).toBe(await screen.findByTestId("search-input"));
    fire.blur(screen.getByTestId("search-input"));
    fire.keyDown(document.body, { key: "n" });
    expect(await screen.findByTestId("notes-create")).toBeTruthy();
    fire.keyDown(document.body, { key: "Escape" });
    expect(screen.getByTestId("filters-bar")).toBeTruthy();
  });

  it("the filter menu adds a trimmed tag, ignores an empty one, and its button names the filters", async () => {
    await open([makeNote({ id: "w", noteType: "manual", tags: "work" })]);
    act(() => backend.emit("notesrail:select", { selection: "manual" }));
    fire.click(screen.getByTestId("filter-button"));
    expect(screen.getByText("No tags yet")).toBeTruthy();
    const box = screen.getByTestId("new-tag-input");
    fire.input(box, { target: { value: "   " } });
    fire.keyDown(box, { key: "Enter" });
    await act(async () => {});
    expect(localStorage.getItem("dorv-tags")).toBeNull();
    fire.input(box, { target: { value: "  Work " } });
    fire.keyDown(box, { key: "Enter" });
    const filterMenu = () => within(screen.getByTestId("filter-menu"));
    await waitFor(() => expect(filterMenu().getByRole("button", { name: "Work", pressed: false })).toBeTruthy());
    fire.click(filterMenu().getByRole("button", { name: "Work" }));
    expect(screen.getByTestId("filter-button").textContent).toBe("Work");
    fire.click(filterMenu().getByRole("button", { name: "Error" }));
    expect(screen.getByTestId("filter-button").textContent).toBe("2 filters");
    expect(ids()).toEqual([]);
  });
});

describe("favourite, archive and deletion", () => {
  it("a favourite toggle sends the flipped flag and shows the answer without a reload", async () => {
    await open([makeNote({ id: "f", favorite: false })]);
    fire.click(screen.getByTestId("favorite-toggle"));
    await waitFor(() => expect(screen.getByTestId("favorite-toggle").getAttribute("aria-pressed")).toBe("true"));
    expect(backend.callsOf("update_note")).toEqual([{ id: "f", favorite: true }]);
    expect(backend.callsOf("get_notes")).toHaveLength(1);
  });

  it("a deletion the back end refuses: the note leaves at once, comes back, and the error is shown", async () => {
    await open([makeNote({ id: "keep" }), makeNote({ id: "doomed" })]);
    let refuse!: (why: string) => void;
    backend.reply("delete_note", () => new Promise((_ok, no) => (refuse = no)));
    fire.click(within(screen.getAllByTestId("note-card")[1]).getByTestId("card-menu"));
    fire.click(screen.getByRole("menuitem", { name: /Delete/ }));
    fire.click(screen.getByTestId("confirm-delete"));
    expect(ids()).toEqual(["keep"]);
    // A load while the deletion is pending must not bring the note back.
    act(() => backend.emit("notes:cleared"));
    await waitFor(() => expect(backend.callsOf("get_notes")).toHaveLength(2));
    expect(ids()).toEqual(["keep"]);
    await act(async () => refuse("database is locked"));
    await waitFor(() => expect(ids()).toEqual(["keep", "doomed"]));
    await waitFor(() => expect(toasts()).toContain("Error deleting note"));
  });

  it("a second confirmation cannot start while one is open or running", async () => {
    await open([makeNote({ id: "one" }), makeNote({ id: "two" })], "list");
    let finish!: () => void;
    backend.reply("delete_note", () => new Promise<null>((ok) => (finish = () => ok(null))));
    const deletes = screen.getAllByTestId("row-delete");
    fire.click(deletes[0]);
    fire.click(deletes[1]);
    expect(screen.getAllByTestId("delete-dialog")).toHaveLength(1);
    expect(screen.getByTestId("delete-dialog").textContent).toContain("Delete Note?");
    fire.click(screen.getByTestId("confirm-delete"));
    fire.click(screen.getAllByTestId("row-delete")[0]);
    expect(screen.queryByTestId("delete-dialog")).toBeNull();
    await act(async () => finish());
    await waitFor(() => expect(screen.getByTestId("notes-panel").getAttribute("data-deleting")).toBe("false"));
    fire.click(screen.getAllByTestId("row-delete")[0]);
    expect(screen.getByTestId("delete-dialog")).toBeTruthy();
    expect(backend.callsOf("delete_note")).toEqual([{ id: "one" }]);
  });

  it("the bulk bar counts checked rows, deletes them after one confirmation, and toggles each", async () => {
    await open([makeNote({ id: "r1" }), makeNote({ id: "r2", favorite: true }), makeNote({ id: "r3" })], "list");
    const boxes = () => screen.getAllByTestId("note-row").map((r) => within(r).getByRole("checkbox"));
    fire.click(boxes()[0]);
    fire.click(boxes()[1]);
    const bar = screen.getByTestId("bulk-bar");
    expect(bar.textContent).toContain("2 selected");
    fire.click(within(bar).getByText("Favorite"));
    await waitFor(() => expect(backend.callsOf("update_note")).toHaveLength(2));
    expect(backend.callsOf("update_note")).toEqual([
      { id: "r1", favorite: true },
      { id: "r2", favorite: false },
    ]);
    // The same notes are listed, flipped in place: the check marks stay.
    const flags = () => screen.getAllByTestId("note-row").map((r) => within(r).getByLabelText(/^(Favorite|Remove from favorites)$/).getAttribute("aria-label"));
    await waitFor(() => expect(flags()).toEqual(["Remove from favorites", "Favorite", "Favorite"]));
    expect(screen.getByTestId("bulk-bar").textContent).toContain("2 selected");
    fire.click(boxes()[1]);
    fire.click(boxes()[2]);
    fire.click(within(screen.getByTestId("bulk-bar")).getByText("Delete"));
    expect(screen.getByTestId("delete-dialog").textContent).toContain("Delete 2 notes?");
    fire.click(screen.getByTestId("confirm-delete"));
    await waitFor(() => expect(ids("note-row")).toEqual(["r2"]));
    expect(backend.callsOf("delete_note")).toEqual([{ id: "r1" }, { id: "r3" }]);
  });

  it("the Columns menu keeps the last visible column", async () => {
    await open([makeNote({ id: "c", noteType: "automatic", tags: "x" })], "list");
    fire.click(screen.getByTestId("columns-button"));
    const menu = screen.getByTestId("columns-menu");
    for (const name of ["Type", "Tags", "Date"]) fire.click(within(menu).getByLabelText(name));
    const status = within(menu).getByLabelText("Status") as HTMLInputElement;
    expect(status.checked && status.disabled).toBe(true);
    const head = screen.getByTestId("notes-table").firstElementChild!;
    expect(head.textContent).toBe("TitleStatus");
  });

  it("detach opens the note in a 600 × 700 window", async () => {
    await open([makeNote({ id: "d", title: "Sync (draft)" })]);
    fire.click(screen.getByTestId("detach-button"));
    expect(backend.callsOf("open_detached_note_window")).toEqual([{ noteId: "d", title: "Sync", width: 600, height: 700 }]);
  });
});

describe("live updates", () => {
  it("drops a note the back end deleted, reloads on clear and on a clean-up that removed notes", async () => {
    await open([makeNote({ id: "p" }), makeNote({ id: "q" })]);
    act(() => backend.emit("notes:deleted", { id: "p" }));
    expect(ids()).toEqual(["q"]);
    act(() => backend.emit("notes:cleanup", { count: 0 }));
    await act(async () => {});
    expect(backend.callsOf("get_notes")).toHaveLength(1);
    store.list = [];
    act(() => backend.emit("notes:cleanup", { count: 2 }));
    await waitFor(() => expect(ids()).toEqual([]));
    expect(backend.callsOf("get_notes")).toHaveLength(2);
    store.list = [makeNote({ id: "z" })];
    act(() => backend.emit("notes:cleared", {}));
    await waitFor(() => expect(ids()).toEqual(["z"]));
  });

  it("a detail view whose note is deleted elsewhere returns to the list", async () => {
    await open([makeNote({ id: "p", title: "Open me" }), makeNote({ id: "q" })]);
    fire.click(screen.getAllByTestId("note-card")[0]);
    await waitFor(() => expect(screen.getByTestId("notes-detail")).toBeTruthy());
    act(() => backend.emit("notes:deleted", { id: "p" }));
    await waitFor(() => expect(screen.queryByTestId("notes-detail")).toBeNull());
    expect(ids()).toEqual(["q"]);
  });

  it("an automatic note created elsewhere comes first with a toast, without a reload; a failed generation shows the error", async () => {
    await open([makeNote({ id: "old" })]);
    store.list = [makeNote({ id: "gen", status: "generating" }), ...store.list];
    act(() => backend.emit("notes:created", store.list[0]));
    expect(ids()).toEqual(["gen", "old"]);
    await waitFor(() => expect(toasts()).toContain("Note generated"));
    expect(backend.callsOf("get_notes")).toHaveLength(1);
    act(() => backend.emit("notes:updated", { ...store.list[0], status: "error" }));
    await waitFor(() => expect(toasts()).toContain("Generation error"));
    expect(screen.getAllByTestId("status-badge")[0].textContent).toContain("Error");
  });

  it("a load failure with no notes offers a retry", async () => {
    backend.fail("get_notes", "disk I/O error");
    render(
      <ToastProvider>
        <NotesView />
      </ToastProvider>,
    );
    const card = await screen.findByTestId("notes-load-error");
    expect(card.textContent).toContain("Unable to load notes");
    expect(card.textContent).toContain("disk I/O error");
    backend.reply("get_notes", [makeNote({ id: "back" })]);
    fire.click(within(card).getByText("Retry"));
    await waitFor(() => expect(ids()).toEqual(["back"]));
  });
});

describe("calendar", () => {
  it("a month day with 11 notes shows 8 and +3, all 11 when expanded", async () => {
    const day = new Date();
    day.setHours(10, 0, 0, 0);
    await open(autos(11, { createdAt: day.getTime() }), "calendar");
    fire.click(screen.getByRole("button", { name: "Month" }));
    const cell = screen.getAllByTestId("calendar-cell").find((c) => within(c).queryAllByTestId("calendar-note").length > 0)!;
    expect(within(cell).getAllByTestId("calendar-note")).toHaveLength(8);
    fire.click(within(cell).getByText("+3"));
    expect(within(cell).getAllByTestId("calendar-note")).toHaveLength(11);
    fire.click(within(cell).getByText("Show less"));
    expect(within(cell).getAllByTestId("calendar-note")).toHaveLength(8);
  });

  it("places an automatic note by its time and length, and jumps to the first match of a search", async () => {
    const early = new Date();
    early.setHours(6, 30, 0, 0);
    const long = new Date(2024, 0, 10, 9, 0);
    await open([makeNote({ id: "early", createdAt: early.getTime(), duration: 300, title: "Stand-up (auto)" }), makeNote({ id: "old", title: "Retro", createdAt: long.getTime() })], "calendar");
    const ev = screen.getAllByTestId("calendar-event");
    expect(ev).toHaveLength(1);
    expect([ev[0].style.top, ev[0].style.height]).toEqual(["-24px", "24px"]);
    expect(ev[0].textContent).toContain("Stand-up");
    expect(ev[0].textContent).toContain("06:30");
    fire.keyDown(document.body, { key: "/" });
    fire.input(await screen.findByTestId("search-input"), { target: { value: "retro" } });
    await waitFor(() => expect(screen.getByTestId("calendar-heading").textContent).toBe("8 – 14 janv. 2024"));
    expect(screen.getAllByTestId("calendar-event").map((e) => e.textContent)).toEqual([expect.stringContaining("Retro")]);
  });
});

describe("Escape closes the innermost thing open", () => {
  it("in the detail view: a popover, then the note chat, then the view", async () => {
    await open([makeNote({ id: "m", noteType: "manual", title: "Plan" })]);
    act(() => backend.emit("notesrail:select", { selection: "manual" }));
    fire.click(screen.getByTestId("note-card"));
    fire.click(screen.getByLabelText("Improve with AI"));
    await screen.findByTestId("note-chat-panel");
    fire.click(screen.getByTestId("date-chip"));
    expect(screen.getByRole("dialog", { name: "Date" })).toBeTruthy();
    const steps: Array<[boolean, boolean, boolean]> = [];
    const state = (): [boolean, boolean, boolean] => [!!screen.queryByRole("dialog", { name: "Date" }), !!screen.queryByTestId("note-chat-panel"), !!screen.queryByTestId("notes-detail")];
    steps.push(state());
    for (let i = 0; i < 3; i++) {
      fire.keyDown(document.activeElement ?? document.body, { key: "Escape" });
      steps.push(state());
    }
    expect(steps).toEqual([
      [true, true, true],
      [false, true, true],
      [false, false, true],
      [false, false, false],
    ]);
  });

  it.each([
    ["a draft with a title is kept as a note", "Ideas", [{ title: "Ideas", content: "", noteType: "manual", status: "ready" }]],
    ["an empty draft is left without a note", "  ", []],
  ])("in the create view, %s", async (_, title, created) => {
    backend.reply("create_note", (a: Partial<Note>) => makeNote({ ...a, id: "new" }));
    await open([]);
    fire.keyDown(document.body, { key: "n" });
    fire.input(await screen.findByTestId("create-title"), { target: { value: title } });
    fire.keyDown(screen.getByTestId("create-title"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("notes-create")).toBeNull());
    expect(backend.callsOf("create_note")).toEqual(created);
  });
});
