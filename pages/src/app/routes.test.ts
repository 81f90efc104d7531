import { describe, expect, it } from "vitest";
import { parseRoute, windowLabelOf } from "./routes";

describe("parseRoute", () => {
  it.each([
    ["", "main", null, "main"],
    ["#", "main", null, "main"],
    ["#/", "main", null, "main"],
    ["#listen", "listen", null, "listen"],
    ["#/listen", "listen", null, "listen"],
    ["#/listenrail", "listenrail", null, "listenrail"],
    ["#listentranscript", "listentranscript", null, "listentranscript"],
    ["#/inputhistory", "inputhistory", null, "inputhistory"],
    ["#/contexthistory", "contexthistory", null, "contexthistory"],
    ["#/hubbrightness", "hubbrightness", null, "hubbrightness"],
    ["#/notch", "notch", null, "notch"],
    ["#/help", "help", null, "help"],
    ["#/auth", "auth", null, "auth"],
    // Exact matches only: a longer or shorter name is no route and shows the bar.
    ["#/listen2", "main", null, "main"],
    ["#/liste", "main", null, "main"],
    ["#/Listen", "main", null, "main"],
    ["#//listen", "main", null, "main"],
    ["#/nowhere", "main", null, "main"],
    // The detached note matches by prefix and carries its id in the hash.
    ["#/detached-note?noteId=n-42", "detached-note", "n-42", "detached-note-n-42"],
    ["#detached-note?noteId=a%20b", "detached-note", "a b", "detached-note-a b"],
    ["#/detached-note", "detached-note", null, null],
    ["#/detached-note?noteId=", "detached-note", null, null],
    ["#/detached-note?other=1", "detached-note", null, null],
  ])("%j shows %s", (hash, view, noteId, label) => {
    const r = parseRoute(hash);
    expect(r.view).toBe(view);
    expect(r.noteId).toBe(noteId);
    expect(windowLabelOf(r)).toBe(label);
  });

  it("raises exactly one flag, the matched view's", () => {
    for (const hash of ["#/listen", "#/listenrail", "#/detached-note?noteId=1", "#/x"]) {
      const flags = parseRoute(hash).flags;
      expect(Object.values(flags).filter(Boolean)).toHaveLength(1);
    }
    expect(parseRoute("#/listenrail").flags.listen).toBe(false);
    expect(parseRoute("#/x").flags.main).toBe(true);
  });

  it("gives the route text and the normalised location", () => {
    expect(parseRoute("#listen")).toMatchObject({ route: "listen", location: "/listen" });
    expect(parseRoute("#/detached-note?noteId=7")).toMatchObject({ route: "detached-note?noteId=7", location: "/detached-note" });
  });
});
