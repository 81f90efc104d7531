import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { servePages, startBrowser, type Browser } from "./browser";

let server: Awaited<ReturnType<typeof servePages>>;
let browser: Browser;
let notes: Page;
let rail: Page;

const today = new Date();
today.setHours(10, 0, 0, 0);
const note = (id: string, title: string, over: Record<string, unknown> = {}) => ({
  id,
  title,
  content: `<p>${title} body</p><img src=x onerror="document.title='pwned'">`,
  tags: null,
  noteType: "automatic",
  status: "ready",
  transcript: null,
  duration: 1800,
  favorite: false,
  archived: false,
  color: null,
  typeLabel: null,
  createdAt: today.getTime(),
  updatedAt: today.getTime(),
  ...over,
});
const stored = [
  note("a1", "Budget review (draft)"),
  note("a2", "Hiring sync"),
  note("m1", "Shopping list", { noteType: "manual", tags: "home, errands" }),
  note("f1", "Favourite idea", { noteType: "manual", favorite: true }),
];

const cards = (page: Page) => page.$$eval("[data-testid=note-card]", (els) => els.map((e) => e.getAttribute("data-note-id")));

beforeAll(async () => {
  server = await servePages();
  browser = await startBrowser(server.url);
  notes = await browser.open("notes", "#/notes", {
    get_notes: stored,
    delete_note: { fail: "database is locked" },
    close_notes_window: null,
  });
  rail = await browser.open("notesrail", "#/notesrail");
  await notes.waitForSelector("[data-testid=note-card]");
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("the notes window and its rail", () => {
  it("open side by side on automatic notes, with the stored HTML made harmless", async () => {
    expect(await cards(notes)).toEqual(["a1", "a2"]);
    expect(await notes.textContent("[data-testid=notes-heading]")).toBe("Automatic");
    expect(await notes.textContent("[data-testid=note-card] h3")).toBe("Budget review");
    await rail.waitForSelector("[data-testid=rail-auto][aria-pressed=true]");
    expect(await notes.title()).not.toBe("pwned");
    await notes.waitForSelector("[data-testid=note-card] [data-testid=note-preview]");
    expect(await notes.$$eval("[data-testid=note-preview] img[onerror]", (els) => els.length)).toBe(0);
  });

  it("a rail click switches the list, and the rail's highlight follows the list", async () => {
    await rail.click("[data-testid=rail-manual]");
    await notes.waitForFunction(() => document.querySelector("[data-testid=notes-heading]")?.textContent === "Manual");
    expect(await cards(notes)).toEqual(["m1", "f1"]);
    await rail.waitForSelector("[data-testid=rail-manual][aria-pressed=true]");
    await rail.click("[data-testid=rail-favorites]");
    await notes.waitForFunction(() => document.querySelectorAll("[data-testid=note-card]").length === 1);
    expect(await cards(notes)).toEqual(["f1"]);
    await rail.click("[data-testid=rail-all]");
    await notes.waitForFunction(() => document.querySelectorAll("[data-testid=note-card]").length === 4);
  });

  it("'/' opens the search and typing filters the list", async () => {
    await notes.click("[data-testid=notes-heading]");
    await notes.keyboard.press("/");
    await notes.waitForSelector("[data-testid=search-input]:focus");
    await notes.keyboard.type("hiring");
    await notes.waitForFunction(() => document.querySelectorAll("[data-testid=note-card]").length === 1);
    expect(await cards(notes)).toEqual(["a2"]);
    await notes.click("[data-testid=clear-filters]");
    await notes.waitForFunction(() => document.querySelectorAll("[data-testid=note-card]").length === 4);
  });

  it("a deletion the back end refuses puts the note back with the error toast", async () => {
    const card = notes.locator("[data-testid=note-card][data-note-id=a2]");
    await card.hover();
    await card.locator("[data-testid=card-menu]").click();
    await notes.getByRole("menuitem", { name: "Delete" }).click();
    await notes.click("[data-testid=confirm-delete]");
    await notes.waitForSelector("[data-testid=toast]:has-text('Error deleting note')");
    await notes.waitForSelector("[data-testid=note-card][data-note-id=a2]");
    expect(await cards(notes)).toEqual(["a1", "a2", "m1", "f1"]);
  });

  it("the calendar's month view shows the notes of today", async () => {
    await rail.click("[data-testid=rail-calendar]");
    await notes.waitForSelector("[data-testid=notes-calendar]");
    await notes.getByRole("button", { name: "Month" }).click();
    await notes.waitForSelector("[data-testid=calendar-month]");
    const inCell = await notes.$$eval("[data-testid=calendar-cell]", (cells) => cells.map((c) => c.querySelectorAll("[data-testid=calendar-note]").length).filter((n) => n > 0));
    expect(inCell).toEqual([4]);
    await rail.waitForSelector("[data-testid=rail-calendar][aria-pressed=true]");
    expect(await notes.evaluate(() => localStorage.getItem("dorv.notes.viewMode.v2"))).toBe("calendar");
  });
});
