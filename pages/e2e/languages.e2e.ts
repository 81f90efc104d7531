import { mkdir } from "node:fs/promises";
import { resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

// Every language's texts in the windows at their own sizes: no text may spill out of its control.
// Screenshots are kept of German, the longest of the Latin languages, and of Japanese and Persian, the
// other scripts and the right-to-left layout.
const artifacts = resolve(__dirname, "../../build/e2e-artifacts/languages");
const languages = ["fr", "en", "es", "de", "it", "pt", "ja", "zh", "hi", "fa"] as const;
const screenshotted: readonly string[] = ["de", "ja", "fa"];

const today = new Date();
today.setHours(10, 0, 0, 0);
const note = (id: string, title: string, over: Record<string, unknown> = {}) => ({
  id,
  title,
  content: `<p>${title}</p>`,
  tags: "budget, team",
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
const answers = {
  get_notes: [note("a1", "Budget review"), note("a2", "Hiring sync", { status: "generating" }), note("a3", "Standup", { status: "error" }), note("m1", "Ideas", { noteType: "manual" })],
  close_notes_window: null,
  get_resume_status: null,
  check_for_update: { available: false },
  close_panel_window: null,
  get_listen_context: { description: "", screenContext: "" },
  get_microphone_status: "granted",
  dock_reflow: null,
  "plugin:window|set_ignore_cursor_events": null,
  "plugin:window|set_focusable": null,
};

// A view of one window: its label and route, the window's logical size, and what to do before measuring.
interface View {
  name: string;
  label: string;
  hash: string;
  width: number;
  height: number;
  ready: string;
  before?: (page: Page) => Promise<void>;
}
const tab = (id: string) => async (page: Page) => {
  await page.click(`[data-testid=tab-${id}]`);
  await page.waitForSelector(`[data-testid=${id}-tab]`);
};
// The notes' view mode is remembered from one page to the next: each view picks its own.
const notesMode = (mode: string, shows: string) => async (page: Page) => {
  await page.click(`[data-testid=mode-${mode}]`);
  await page.waitForSelector(shows);
};
const views: View[] = [
  { name: "main-bar", label: "main", hash: "#/", width: 420, height: 58, ready: "main[data-route=main]" },
  { name: "listen", label: "listen", hash: "#/listen", width: 600, height: 400, ready: "main[data-route=listen]" },
  { name: "ask", label: "input", hash: "#/input", width: 600, height: 400, ready: "main[data-route=input]" },
  { name: "notes", label: "notes", hash: "#/notes", width: 960, height: 640, ready: "[data-testid=mode-grid]", before: notesMode("grid", "[data-testid=note-card]") },
  { name: "notes-list", label: "notes", hash: "#/notes", width: 960, height: 640, ready: "[data-testid=mode-list]", before: notesMode("list", "[data-testid=notes-table]") },
  { name: "settings", label: "panel", hash: "#/panel", width: 900, height: 600, ready: "[data-testid=view-panel]", before: tab("settings") },
  { name: "styles", label: "panel", hash: "#/panel", width: 900, height: 600, ready: "[data-testid=view-panel]", before: tab("styles") },
  { name: "shortcuts", label: "panel", hash: "#/panel", width: 900, height: 600, ready: "[data-testid=view-panel]", before: tab("shortcuts") },
  { name: "account", label: "panel", hash: "#/panel", width: 900, height: 600, ready: "[data-testid=view-panel]", before: tab("account") },
];

// Each element that holds text of its own (or the nearest box around inline text) against its box:
// a text wider or taller than its box has spilled out, and a control or an item of a flex row (button,
// tab, badge, chip) whose text ran onto a second line has been squeezed. Texts cut on purpose (an ellipsis or a line
// clamp) and scrolling areas are left out.
function overflowing(): string[] {
  const boxOf = (el: Element | null): HTMLElement | null => {
    while (el && getComputedStyle(el).display === "inline") el = el.parentElement;
    return el as HTMLElement | null;
  };
  const cut = (el: HTMLElement) => {
    for (let e: HTMLElement | null = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.textOverflow === "ellipsis" || (s.webkitLineClamp && s.webkitLineClamp !== "none")) return true;
    }
    return false;
  };
  // Controls, and the items of a flex row (chips, badges, dates laid side by side), hold one line.
  const isControl = (el: HTMLElement) => {
    if (el.matches("button, [role=tab], [role=button], select, label") || ["inline-block", "inline-flex"].includes(getComputedStyle(el).display)) return true;
    const row = el.parentElement && getComputedStyle(el.parentElement);
    return !!row && ["flex", "inline-flex"].includes(row.display) && row.flexDirection.startsWith("row") && row.flexWrap === "nowrap";
  };
  // The lines a text node takes: the distinct tops of its rectangles.
  const lines = (node: Node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  };
  const boxes = new Map<HTMLElement, Node[]>();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.textContent?.trim()) continue;
    const box = boxOf(n.parentElement);
    if (box && !["SCRIPT", "STYLE", "OPTION", "TEXTAREA"].includes(box.tagName)) boxes.set(box, [...(boxes.get(box) ?? []), n]);
  }
  const out: string[] = [];
  for (const [box, texts] of boxes) {
    const s = getComputedStyle(box);
    if (s.visibility === "hidden" || box.getClientRects().length === 0 || box.clientWidth === 0) continue;
    if (cut(box)) continue;
    const scrollsX = ["auto", "scroll"].includes(s.overflowX);
    const scrollsY = ["auto", "scroll"].includes(s.overflowY);
    const wide = !scrollsX && box.scrollWidth > box.clientWidth + 1;
    const tall = !scrollsY && box.scrollHeight > box.clientHeight + 1;
    const wrapped = isControl(box) && texts.some((t) => lines(t) > 1);
    if (wide || tall || wrapped) {
      const id = box.closest("[data-testid]")?.getAttribute("data-testid") ?? box.tagName.toLowerCase();
      const how = [wide && `width ${box.scrollWidth}>${box.clientWidth}`, tall && `height ${box.scrollHeight}>${box.clientHeight}`, wrapped && "wrapped"].filter(Boolean).join(", ");
      out.push(`${id} <${box.tagName.toLowerCase()}> "${box.textContent!.trim().slice(0, 60)}": ${how}`);
    }
  }
  return out;
}

const suite = browserForSuite();

async function openView(view: View, code: string): Promise<Page> {
  const page = await suite.browser.open(view.label, view.hash, answers);
  await page.setViewportSize({ width: view.width, height: view.height });
  await page.waitForFunction((language) => document.documentElement.lang === language && document.querySelector(`main[data-language="${language}"]`) !== null, code);
  await page.waitForSelector(view.ready);
  await view.before?.(page);
  // No tooltip under the pointer, no entry animation half-way (spinners go on), the faces loaded.
  await page.mouse.move(view.width - 1, view.height - 1);
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity));
  await page.evaluate(() => document.fonts.ready);
  return page;
}

describe("the overflow check", () => {
  it("finds a spilled text and a squeezed control, and leaves texts cut on purpose alone", async () => {
    const page = await suite.browser.open("help", "#/help");
    await page.evaluate(() => {
      document.body.insertAdjacentHTML(
        "beforeend",
        `<button id="wide" style="width:40px;white-space:nowrap;overflow:hidden">A much too long label</button>
         <div style="display:flex;width:120px"><span id="chip">Two words</span><span style="flex:none;width:100px">x</span></div>
         <div style="width:40px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis">Cut on purpose here</div>
         <div style="height:30px;overflow:auto">Scrolls<br>on<br>purpose<br>here</div>`,
      );
    });
    const found = await page.evaluate(overflowing);
    await page.close();
    expect(found).toEqual([expect.stringMatching(/^button <button> "A much too long label": width \d+>\d+$/), expect.stringMatching(/<span> "Two words": wrapped$/)]);
  });
});

describe.each(languages)("the windows in %s", (code) => {
  beforeAll(async () => {
    const page = await suite.browser.open("setup", "#/help");
    await page.evaluate((language) => localStorage.setItem("dorv-app-settings", JSON.stringify({ appLanguage: language })), code);
    await page.close();
  });

  it.each(views.map((v) => [v.name, v] as const))("%s: every text fits its control", async (_name, view) => {
    const page = await openView(view, code);
    if (screenshotted.includes(code)) {
      await mkdir(`${artifacts}/${code}`, { recursive: true });
      await page.screenshot({ path: `${artifacts}/${code}/${view.name}.png` });
    }
    const spilled = await page.evaluate(overflowing);
    await page.close();
    expect(spilled).toEqual([]);
  });
});
