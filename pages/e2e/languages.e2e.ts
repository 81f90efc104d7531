import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

// Every language's texts in the windows at their own sizes: no text runs out of its box, in width or
// in height. Texts the pages cut with an ellipsis on purpose are left out, and so are boxes that
// scroll by design.
const suite = browserForSuite();
const artifacts = resolve(process.env.DORV_E2E_ARTIFACTS ?? join(__dirname, "../e2e-artifacts"), "languages");

const languages = ["fr", "en", "es", "de", "it", "pt", "ja", "zh", "hi", "fa"];
const screenshotted = ["ja", "fa"];

const at = new Date();
at.setHours(10, 0, 0, 0);
const note = (id: string, title: string, over: Record<string, unknown> = {}) => ({
  id,
  title,
  content: `<p>${title}</p>`,
  tags: "work, planning",
  noteType: "automatic",
  status: "ready",
  transcript: null,
  duration: 1800,
  favorite: false,
  archived: false,
  color: null,
  typeLabel: null,
  createdAt: at.getTime(),
  updatedAt: at.getTime(),
  ...over,
});

interface Window {
  name: string;
  label: string;
  hash: string;
  width: number;
  height: number;
  ready: string;
  answers?: Record<string, unknown>;
  // Reached from the window's first view: each step's click, then what shows once it is done.
  steps?: Array<[string, string]>;
}

const notesAnswers = {
  get_notes: [note("a1", "Budget review"), note("a2", "Hiring sync", { status: "generating" }), note("m1", "Shopping list", { noteType: "manual" })],
  close_notes_window: null,
};
const settingsAnswers = { get_resume_status: null, check_for_update: { available: false }, close_panel_window: null };
const windows: Window[] = [
  { name: "main bar", label: "main", hash: "", width: 420, height: 58, ready: "[data-testid=hub]" },
  {
    name: "listen",
    label: "listen",
    hash: "#/listen",
    width: 600,
    height: 400,
    ready: "[data-testid=listen-start]",
    answers: { get_listen_context: { description: "", screenContext: "" }, get_microphone_status: "granted", "plugin:window|set_ignore_cursor_events": null, "plugin:window|set_focusable": null, dock_reflow: null },
  },
  { name: "ask", label: "input", hash: "#/input", width: 600, height: 400, ready: "[data-testid=view-input] textarea" },
  {
    name: "notes",
    label: "notes",
    hash: "#/notes",
    width: 960,
    height: 640,
    ready: "[data-testid=mode-grid]",
    answers: notesAnswers,
    // The view mode is remembered from one page to the next: each case picks its own.
    steps: [["[data-testid=mode-grid]", "[data-testid=note-card]"]],
  },
  {
    name: "notes list",
    label: "notes",
    hash: "#/notes",
    width: 960,
    height: 640,
    ready: "[data-testid=mode-list]",
    answers: notesAnswers,
    steps: [["[data-testid=mode-list]", "[data-testid=notes-table]"]],
  },
  { name: "settings", label: "panel", hash: "#/panel", width: 900, height: 600, ready: "[data-testid=tab-settings]", answers: settingsAnswers, steps: [["[data-testid=tab-settings]", "[data-testid=language-select]"]] },
  { name: "settings styles", label: "panel", hash: "#/panel", width: 900, height: 600, ready: "[data-testid=tab-styles]", answers: settingsAnswers, steps: [["[data-testid=tab-styles]", "[data-testid=styles-tab]"]] },
  { name: "settings shortcuts", label: "panel", hash: "#/panel", width: 900, height: 600, ready: "[data-testid=tab-shortcuts]", answers: settingsAnswers, steps: [["[data-testid=tab-shortcuts]", "[data-testid=shortcuts-tab]"]] },
  { name: "settings account", label: "panel", hash: "#/panel", width: 900, height: 600, ready: "[data-testid=tab-account]", answers: settingsAnswers, steps: [["[data-testid=tab-account]", "[data-testid=account-tab]"]] },
];

async function openIn(language: string, w: Window): Promise<Page> {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize({ width: w.width, height: w.height });
  await page.addInitScript({
    content: `localStorage.setItem("dorv-app-settings", ${JSON.stringify(JSON.stringify({ appLanguage: language }))});
window.__dorvAnswers = ${JSON.stringify(w.answers ?? {})};`,
  });
  await page.goto(`${suite.server.url}/?label=${w.label}${w.hash}`);
  await page.waitForSelector(`main[data-language=${language}]`);
  await page.waitForSelector(w.ready);
  for (const [click, shows] of w.steps ?? []) {
    await page.click(click);
    await page.waitForSelector(shows);
  }
  // Off the clicked control, so that its tooltip closes.
  await page.mouse.move(w.width / 2, w.height - 1);
  // Measured once the faces are in and every animation with an end (not a spinner) has ended.
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity));
  return page;
}

// Every box that holds text and shows less than it holds, as "tag.class "text" (width|height)".
function overflowing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out = new Set<string>();
    const name = (el: Element) => `${el.tagName.toLowerCase()}${el.classList.length ? "." + [...el.classList].join(".") : ""}`;
    const root = document.documentElement;
    if (root.scrollWidth > innerWidth + 1) out.add(`the page is ${root.scrollWidth} wide in ${innerWidth} (width)`);
    if (root.scrollHeight > innerHeight + 1) out.add(`the page is ${root.scrollHeight} high in ${innerHeight} (height)`);
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim();
      if (!text) continue;
      let box = node.parentElement;
      while (box && ["inline", "contents"].includes(getComputedStyle(box).display) && box.parentElement) box = box.parentElement;
      if (!box || box.closest("select, textarea, svg, [aria-hidden=true]") || !box.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const style = getComputedStyle(box);
      if (style.textOverflow === "ellipsis") continue;
      const scrolls = (o: string) => o === "auto" || o === "scroll";
      if (box.scrollWidth > box.clientWidth + 1 && !scrolls(style.overflowX)) out.add(`${name(box)} "${text}" (width ${box.scrollWidth} in ${box.clientWidth})`);
      if (box.scrollHeight > box.clientHeight + 1 && !scrolls(style.overflowY)) out.add(`${name(box)} "${text}" (height ${box.scrollHeight} in ${box.clientHeight})`);
    }
    return [...out];
  });
}

describe("every language at the windows' own sizes", () => {
  it("the measure finds a text too long for its box, in width and in height", async () => {
    const page = await openIn("en", windows[0]);
    try {
      await page.evaluate(() => {
        const label = document.querySelector("[data-testid=hub] button")!;
        label.textContent = "A label far too long for the bar's button ".repeat(6);
      });
      const found = await overflowing(page);
      expect(found.some((f) => f.includes("(width"))).toBe(true);
      expect(found.some((f) => f.includes("(height"))).toBe(true);
    } finally {
      await page.close();
    }
  });

  it.each(windows.flatMap((w) => languages.map((language) => [w.name, language, w] as const)))("%s in %s: no text overflows its box", async (_name, language, w) => {
    const page = await openIn(language, w);
    try {
      if (screenshotted.includes(language)) {
        await mkdir(artifacts, { recursive: true });
        await page.screenshot({ path: join(artifacts, `${language}-${w.name.replace(/ /g, "-")}.png`) });
      }
      expect(await overflowing(page)).toEqual([]);
    } finally {
      await page.close();
    }
  });
});
