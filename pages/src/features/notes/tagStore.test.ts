import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../../lib/logger";
import { forgetBadStoredReports } from "../../lib/storedValue";
import { TagStore, TAGS_KEY, type NoteTag } from "./tagStore";

function memory(initial?: string) {
  const values = new Map<string, string>(initial === undefined ? [] : [[TAGS_KEY, initial]]);
  return { getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v), values };
}

function store(initial?: string) {
  let now = 1000;
  const mem = memory(initial);
  const s = new TagStore(() => mem, () => (now += 10));
  return { s, mem, stored: () => JSON.parse(mem.values.get(TAGS_KEY) ?? "null") as NoteTag[] };
}

const tag = (name: string, count: number, lastUsed: number): NoteTag => ({ id: `id-${name}`, name, color: "#ef4444", count, createdAt: 1, lastUsed });

afterEach(() => {
  vi.restoreAllMocks();
  // each case is a page load of its own
  forgetBadStoredReports();
});

describe("tag store", () => {
  it("creates a tag with the palette colour and an id of its form, and finds it again in any case", () => {
    const { s, stored } = store();
    const urgent = s.createTag("  urgent ");
    expect(urgent).toMatchObject({ name: "urgent", color: "#3b82f6", count: 0, createdAt: urgent.lastUsed });
    expect(urgent.id).toMatch(/^tag_\d+_[0-9a-z]{9}$/);
    expect(s.createTag("Urgent")).toEqual(urgent);
    expect(stored()).toHaveLength(1);
    expect(s.createTag("Blue", "#0000ff").color).toBe("#0000ff");
  });

  it("records uses by name in any case, creating the tag when missing", () => {
    const { s, stored } = store();
    s.createTag("Work");
    s.incrementTagUsage("work");
    s.incrementTagUsage("WORK");
    s.incrementTagUsage("new one");
    const byName = Object.fromEntries(stored().map((t) => [t.name, t.count]));
    expect(byName).toEqual({ Work: 2, "new one": 1 });
    expect(s.getAllTags()[0].name).toBe("new one");
  });

  it("lists by last use, popular tags by count, and searches prefix matches first", () => {
    const { s } = store(JSON.stringify([tag("meeting", 1, 10), tag("team", 5, 30), tag("steam", 9, 20), tag("unused", 0, 40), tag("Tea", 2, 5)]));
    expect(s.getAllTags().map((t) => t.name)).toEqual(["unused", "team", "steam", "meeting", "Tea"]);
    expect(s.getPopularTags().map((t) => t.name)).toEqual(["steam", "team", "Tea", "meeting"]);
    expect(s.getPopularTags(2).map((t) => t.name)).toEqual(["steam", "team"]);
    expect(s.searchTags("TE").map((t) => t.name)).toEqual(["team", "Tea", "steam"]);
    expect(s.searchTags("zz")).toEqual([]);
  });

  it("updates and deletes by id, and names an unknown id", () => {
    const { s, stored } = store(JSON.stringify([tag("a", 0, 1), tag("b", 0, 2)]));
    expect(s.updateTag("id-a", { color: "#000000" }).color).toBe("#000000");
    s.deleteTag("id-b");
    expect(stored().map((t) => [t.name, t.color])).toEqual([["a", "#000000"]]);
    expect(() => s.updateTag("nope", { name: "x" })).toThrow("Tag with id nope not found");
    expect(() => s.deleteTag("nope")).toThrow("Tag with id nope not found");
    expect(stored()).toHaveLength(1);
  });

  it.each([
    ["unreadable JSON", "{not json"],
    ["an object", JSON.stringify({ a: 1 })],
    ["a number", "42"],
  ])("%s in storage gives no tags, logged", (_name, raw) => {
    const log = vi.spyOn(logger, "error").mockImplementation(() => {});
    const warn = vi.spyOn(logger, "warn").mockImplementation(() => {});
    const { s } = store(raw);
    expect(s.getAllTags()).toEqual([]);
    expect(log.mock.calls.length + warn.mock.calls.length).toBe(1);
  });

  it("a failed write is logged and raised", () => {
    const log = vi.spyOn(logger, "error").mockImplementation(() => {});
    const s = new TagStore(() => ({
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
    }));
    expect(() => s.createTag("x")).toThrow("quota");
    expect(log).toHaveBeenCalled();
  });
});
