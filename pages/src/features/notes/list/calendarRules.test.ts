import { describe, expect, it } from "vitest";
import { makeNote } from "../testNotes";
import { durationLabel, eventHeight, eventTop, heading, jumpTarget, monthCells, periodStart, step, weekStart } from "./calendarRules";

const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);

describe("calendar geometry", () => {
  it.each([
    ["06:30 lies above the 7:00 row", at(2026, 3, 4, 6, 30), -24],
    ["7:00 is the first row", at(2026, 3, 4, 7, 0), 0],
    ["9:15", at(2026, 3, 4, 9, 15), 108],
  ])("%s", (_name, date, top) => expect(eventTop(date)).toBe(top));

  it.each([
    ["5 minutes is drawn 24 high", 300, 24],
    ["no duration counts as 20 minutes", null, 24],
    ["one hour", 3600, 48],
    ["90 minutes", 5400, 72],
  ])("%s", (_name, seconds, height) => expect(eventHeight(seconds)).toBe(height));

  it.each([
    [20, "1 min"],
    [89, "1 min"],
    [90, "2 min"],
    [3600, "60 min"],
  ])("%i s reads %s", (s, text) => expect(durationLabel(s)).toBe(text));
});

describe("calendar periods", () => {
  it("weeks start on Monday, Sunday included", () => {
    expect(weekStart(at(2026, 3, 8)).getDate()).toBe(2);
    expect(weekStart(at(2026, 3, 2)).getDate()).toBe(2);
    expect(periodStart(at(2026, 3, 18, 15), "month").getTime()).toBe(at(2026, 3, 1).getTime());
    expect(step(at(2026, 1, 31), "month", 1).getMonth()).toBe(1);
  });

  it.each([
    ["a week within a month", at(2026, 3, 4), "week", "2 – 8 mars 2026"],
    ["a week across two months", at(2026, 3, 31), "week", "30 mars – 5 avr. 2026"],
    ["a day", at(2026, 3, 4), "day", "mercredi 4 mars"],
    ["a month", at(2026, 3, 4), "month", "mars 2026"],
  ] as const)("%s is headed in French", (_name, date, mode, text) => expect(heading(date, mode)).toBe(text));

  it("a month is laid out in whole weeks with blanks around it", () => {
    const cells = monthCells(at(2026, 3, 10));
    expect(cells.length % 7).toBe(0);
    expect(cells.slice(0, 6)).toEqual([null, null, null, null, null, null]);
    expect(cells[6]?.getDate()).toBe(1);
    expect(cells.filter(Boolean)).toHaveLength(31);
  });

  it("jumps to the first match only when searching and nothing matches in the period shown", () => {
    const far = makeNote({ createdAt: at(2025, 11, 20, 10).getTime() });
    const near = makeNote({ createdAt: at(2026, 3, 4, 10).getTime() });
    const shown = at(2026, 3, 5);
    expect(jumpTarget([far], shown, "week", true)?.getTime()).toBe(at(2025, 11, 20).getTime());
    expect(jumpTarget([far, near], shown, "week", true)).toBeNull();
    expect(jumpTarget([far], shown, "week", false)).toBeNull();
    expect(jumpTarget([], shown, "week", true)).toBeNull();
  });
});
