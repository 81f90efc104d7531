// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { makeNote } from "./testNotes";
import {
  applySelection,
  chipClassOf,
  displayTitle,
  effectiveSelection,
  emptyStateKind,
  filterAndSort,
  filterLabel,
  initialFilters,
  listKeyAction,
  matchesFilters,
  noteColorOf,
  pageCount,
  pagerItems,
  pageSlice,
  readViewMode,
  sortNotes,
  tagPaletteColor,
  type NoteFilters,
} from "./noteRules";

const f = (over: Partial<NoteFilters>): NoteFilters => ({ ...initialFilters(), tab: "all", ...over });

describe("filter rules", () => {
  const auto = makeNote({ id: "a", noteType: "automatic" });
  const manualReady = makeNote({ id: "m", noteType: "manual", status: "ready" });
  const archived = makeNote({ id: "ar", noteType: "manual", archived: true, favorite: true });
  const fav = makeNote({ id: "fv", noteType: "automatic", favorite: true });
  const tagged = makeNote({ id: "t", noteType: "manual", tags: " work , urgent" });
  const worky = makeNote({ id: "w", noteType: "manual", tags: "homework" });
  const html = makeNote({ id: "h", content: "<p>Budget</p>", title: "Q3" });
  const byTranscript = makeNote({ id: "tr", transcript: "We talked about BUDGET cuts" });
  const generating = makeNote({ id: "g", status: "generating" });

  it.each([
    ["tab auto keeps automatic notes only", f({ tab: "auto" }), [auto, manualReady], ["a"]],
    ["tab manual keeps manual notes only", f({ tab: "manual" }), [auto, manualReady], ["m"]],
    ["tab all keeps both", f({}), [auto, manualReady], ["a", "m"]],
    ["archived notes are dropped outside the archive", f({}), [archived, auto], ["a"]],
    ["the archive keeps archived notes only", f({ view: "archived" }), [archived, auto], ["ar"]],
    ["favourites keep favourites that are not archived", f({ view: "favorites" }), [archived, fav, auto], ["fv"]],
    ["the tag Work matches ' work , urgent' but not 'homework'", f({ tag: "Work" }), [tagged, worky, auto], ["t"]],
    ["the tag filter matches the second tag", f({ tag: "URGENT" }), [tagged], ["t"]],
    ["status ready keeps a manual ready note", f({ status: "ready" }), [manualReady, generating], ["m"]],
    ["status generating drops a manual ready note", f({ status: "generating" }), [manualReady, generating], ["g"]],
    ["a search for the paragraph tag matches stored HTML", f({ q: "<P>" }), [html, auto], ["h"]],
    ["search looks at the transcript without regard to case", f({ q: "budget" }), [byTranscript, auto, html], ["tr", "h"]],
    ["search looks at the tags text", f({ q: "urg" }), [tagged, worky], ["t"]],
    ["search looks at the title", f({ q: "q3" }), [html, auto], ["h"]],
  ])("%s", (_name, filters, notes, ids) => {
    expect(notes.filter((n) => matchesFilters(n, filters)).map((n) => n.id)).toEqual(ids);
  });
});

describe("sort", () => {
  // Back-end order: newest first.
  const notes = [
    makeNote({ id: "c", title: "beta", createdAt: 300, updatedAt: 0 }),
    makeNote({ id: "b", title: "Alpha", createdAt: 200, updatedAt: 900 }),
    makeNote({ id: "a2", title: "alpha", createdAt: 100, updatedAt: 100 }),
    makeNote({ id: "a1", title: "Gamma", createdAt: 100, updatedAt: 50 }),
  ];
  it.each([
    ["date desc keeps equal dates in the back end's order", "date", "desc", ["c", "b", "a2", "a1"]],
    ["date asc keeps equal dates in the back end's order", "date", "asc", ["a2", "a1", "b", "c"]],
    ["title ignores case and keeps ties in order", "title", "asc", ["b", "a2", "c", "a1"]],
    ["modified falls back to the creation time when never updated", "modified", "desc", ["b", "c", "a2", "a1"]],
  ] as const)("%s", (_name, by, order, ids) => {
    expect(sortNotes(notes, by, order).map((n) => n.id)).toEqual(ids);
  });

  it("filters before sorting, on a copy", () => {
    const copy = [...notes];
    expect(filterAndSort(notes, f({ q: "alpha", sortBy: "title", order: "desc" })).map((n) => n.id)).toEqual(["b", "a2"]);
    expect(notes).toEqual(copy);
  });
});

describe("hashes", () => {
  // Expected values from the 31-multiplier hash computed independently.
  it.each([
    ["hello", "#eab308"],
    ["urgent", "#3b82f6"],
    // The hash is exactly -2^31: its absolute value must not stay negative.
    ["polygenelubricants", "#64748b"],
    ["Réunion 🎯", "#78716c"],
  ])("tag %s takes palette colour %s (signed)", (name, colour) => expect(tagPaletteColor(name)).toBe(colour));

  it.each([
    [{ id: "hello", color: null }, "rose"],
    [{ id: "urgent", color: "" }, "sky"],
    [{ id: "polygenelubricants", color: "chartreuse" }, "amber"],
    [{ id: "note-42", color: "teal" }, "teal"],
  ])("note %o gets colour %s", (note, colour) => expect(noteColorOf(note)).toBe(colour));

  it.each([
    ["urgent", "violet"],
    [" Urgent ", "violet"],
    ["hello", "amber"],
    ["polygenelubricants", "emerald"],
  ])("chip %j takes class %s (unsigned)", (tag, cls) => expect(chipClassOf(tag)).toBe(cls));
});

describe("titles", () => {
  it.each([
    ["Weekly sync (draft) (v2)", "Weekly sync"],
    ["Call (Paris) with Ana", "Call with Ana"],
    ["  Plain title ", "Plain title"],
    ["(only a group)", ""],
  ])("%j shows as %j", (stored, shown) => expect(displayTitle(stored)).toBe(shown));
});

describe("view mode", () => {
  const storage = (values: Record<string, string>) => ({ getItem: (k: string) => values[k] ?? null });
  it.each([
    [{ "dorv.notes.viewMode.v2": "list" }, "list"],
    [{ "dorv.notes.viewMode.v2": "calendar", "dorv.notes.viewMode": "grid" }, "calendar"],
    [{ "dorv.notes.viewMode": "calendar" }, "calendar"],
    [{ "dorv.notes.viewMode": "list" }, "grid"],
    [{ "dorv.notes.viewMode.v2": "tiles", "dorv.notes.viewMode": "calendar" }, "calendar"],
    [{ "dorv.notes.viewMode.v2": "tiles" }, "grid"],
    [{}, "grid"],
  ])("%o gives %s", (values, mode) => expect(readViewMode(storage(values))).toBe(mode));

  it("a storage that throws gives grid", () => {
    expect(
      readViewMode({
        getItem: () => {
          throw new Error("denied");
        },
      }),
    ).toBe("grid");
  });
});

describe("rail selection", () => {
  const start = f({ tab: "manual", view: "favorites", q: "kept" });
  it.each([
    ["auto", "grid", "auto", "all", "grid"],
    ["manual", "list", "manual", "all", "list"],
    ["favorites", "grid", "all", "favorites", "grid"],
    ["archived", "calendar", "all", "archived", "grid"],
    ["all", "calendar", "all", "all", "grid"],
    ["calendar", "list", "all", "all", "calendar"],
    ["bogus", "calendar", "all", "all", "grid"],
    [undefined, "list", "all", "all", "list"],
  ])("%s from %s mode gives tab %s, view %s, mode %s", (selection, mode, tab, view, nextMode) => {
    const out = applySelection(start, mode as "grid", selection);
    expect([out.filters.tab, out.filters.view, out.mode]).toEqual([tab, view, nextMode]);
    expect(out.filters.q).toBe("kept");
  });

  it.each([
    [{ tab: "auto", view: "archived" }, "calendar", "calendar"],
    [{ tab: "auto", view: "archived" }, "grid", "archived"],
    [{ tab: "manual", view: "all" }, "list", "manual"],
    [{ tab: "all", view: "all" }, "grid", "all"],
  ] as const)("%o in %s mode is %s", (filters, mode, selection) => expect(effectiveSelection(filters, mode)).toBe(selection));
});

describe("pager", () => {
  it("35 notes make 4 pages, the last holding 5", () => {
    const notes = Array.from({ length: 35 }, (_, i) => i);
    expect(pageCount(35)).toBe(4);
    expect(pageSlice(notes, 4)).toEqual([30, 31, 32, 33, 34]);
    expect(pageCount(0)).toBe(1);
  });
  it.each([
    [1, 4, [1, 2, 3, 4]],
    [4, 7, [1, 2, 3, 4, 5, 6, 7]],
    [10, 20, [1, "…", 9, 10, 11, "…", 20]],
    [1, 20, [1, 2, "…", 20]],
    [2, 8, [1, 2, 3, "…", 8]],
    [3, 8, [1, 2, 3, 4, "…", 8]],
    [20, 20, [1, "…", 19, 20]],
  ])("page %i of %i shows %j", (page, last, items) => expect(pagerItems(page, last)).toEqual(items));
});

describe("empty state", () => {
  it.each([
    [{ q: "x", view: "favorites", tab: "manual" }, "filtered"],
    [{ tag: "work", view: "archived" }, "filtered"],
    [{ status: "error", tab: "manual" }, "filtered"],
    [{ view: "favorites", tab: "manual" }, "favorites"],
    [{ view: "archived", tab: "manual" }, "archived"],
    [{ tab: "manual" }, "manual"],
    [{ tab: "auto" }, "auto"],
    [{ tab: "all" }, "auto"],
  ] as const)("%o shows %s", (over, kind) => expect(emptyStateKind(f(over as Partial<NoteFilters>))).toBe(kind));
});

describe("filter button", () => {
  it.each([
    [{ q: "", tag: null, status: "all" }, { kind: "plain" }],
    [{ q: "x", tag: null, status: "all" }, { kind: "plain" }],
    [{ q: "", tag: "work", status: "all" }, { kind: "tag", tag: "work" }],
    [{ q: "", tag: null, status: "error" }, { kind: "status", status: "error" }],
    [{ q: "x", tag: "work", status: "all" }, { kind: "count", count: 2 }],
    [{ q: "x", tag: "work", status: "ready" }, { kind: "count", count: 3 }],
  ] as const)("%o reads %o", (filters, label) => expect(filterLabel(filters)).toEqual(label));
});

describe("list keys", () => {
  const el = (html: string) => {
    const host = document.createElement("div");
    host.innerHTML = html;
    document.body.append(host);
    return host.querySelector("[data-t]") as HTMLElement;
  };
  const key = (k: string, mods: Partial<KeyboardEvent> = {}) => ({ key: k, ctrlKey: false, metaKey: false, altKey: false, ...mods });
  it.each([
    ["/ on the page", key("/"), () => document.body, "search"],
    ["Ctrl+K", key("k", { ctrlKey: true }), () => document.body, "search"],
    ["Cmd+K", key("K", { metaKey: true }), () => document.body, "search"],
    ["n", key("n"), () => document.body, "new"],
    ["n in a text box", key("n"), () => el('<input data-t="1">'), null],
    ["/ in a text area", key("/"), () => el('<textarea data-t="1"></textarea>'), null],
    ["Ctrl+K inside editable content", key("k", { ctrlKey: true }), () => el('<div contenteditable="true"><p data-t="1">x</p></div>'), null],
    ["Ctrl+N", key("n", { ctrlKey: true }), () => document.body, null],
    ["k alone", key("k"), () => document.body, null],
  ])("%s", (_name, e, target, action) => expect(listKeyAction(e, target())).toBe(action));
});
