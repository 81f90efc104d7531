import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { AxeResults, Result } from "axe-core";
import { browserForSuite, type TestBackend } from "./browser";

// What assistive tools find in every window the program shows, in English and in Persian (right to
// left), in the light and the dark theme: no violation that axe rates serious or critical.
type Store = { getState(): Record<string, any> };
declare const window: Window & {
  __dorvStores: { theme: Store };
  __dorvTestEmit: (event: string, payload: unknown, target: string | null) => void;
  axe: { run(context: unknown, options: unknown): Promise<AxeResults> };
};

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const today = new Date();
today.setHours(10, 0, 0, 0);
const note = (id: string, title: string, over: Record<string, unknown> = {}) => ({
  id,
  title,
  content: `<h2>${title}</h2><p>Points agreed.</p><ul><li>Budget</li></ul>`,
  tags: "budget, team",
  noteType: "automatic",
  status: "ready",
  transcript: "Let us review the budget.",
  duration: 1800,
  favorite: false,
  archived: false,
  color: null,
  typeLabel: null,
  createdAt: today.getTime(),
  updatedAt: today.getTime(),
  ...over,
});
const notes = [note("a1", "Budget review"), note("a2", "Hiring sync", { status: "generating" }), note("m1", "Ideas", { noteType: "manual", favorite: true })];
const conversation = (id: string, type: string, title: string) => ({
  id, title, type, createdAt: today.getTime(), updatedAt: today.getTime(), totalTokens: 0, noteIds: null, tags: null, pinned: false,
  messages: [
    { id: `${id}-q`, conversationId: id, role: "user", content: `About ${title}`, type: "text", timestamp: 1, tokensUsed: null, audioUrl: null, imageUrl: null, model: null },
    { id: `${id}-a`, conversationId: id, role: "assistant", content: "A short **answer**.", type: "text", timestamp: 2, tokensUsed: null, audioUrl: null, imageUrl: null, model: null },
  ],
});

// The fakes of the other browser tests: a signed-in user, stored notes and conversations, a listen context.
const answers = {
  get_notes: notes,
  get_note: notes[0],
  update_note: notes[0],
  close_notes_window: null,
  get_conversations: [conversation("c1", "ask", "Interview at Acme"), conversation("v1", "vision", "Screen of the editor")],
  get_resume_status: null,
  check_for_update: { available: false },
  close_panel_window: null,
  get_listen_context: { description: "", screenContext: "", responseStyle: "natural" },
  update_listen_context: null,
  get_context_attachments: [],
  get_resume_context: null,
  get_recent_transcript: [],
  get_microphone_status: "granted",
  set_preferred_language: null,
  dock_reflow: null,
  "plugin:window|set_ignore_cursor_events": null,
  "plugin:window|set_focusable": null,
  get_permissions_status: { screen: "granted", accessibility: "granted", platform: "macos" },
  capture_screen: { fail: "capture refused" },
};

const railRects: Record<string, { x: number; y: number; width: number; height: number }> = {
  compact: { x: 342, y: 385, width: 48, height: 230 },
  transcript: { x: 70, y: 300, width: 320, height: 400 },
  translate: { x: 70, y: 300, width: 320, height: 400 },
  history: { x: 30, y: 300, width: 360, height: 400 },
  context: { x: 400, y: 300, width: 600, height: 420 },
};
const backend: TestBackend = (label, command, a) => {
  if (label === "listenrail" && command === "get_listen_rail_target_rect") return { reply: railRects[a.content as string] ?? null };
  return undefined;
};
const suite = browserForSuite(backend);

// One window as the user sees it: its label and route, its size, what it shows once ready, and what
// to do to reach the state looked at.
interface View {
  name: string;
  label: string;
  hash: string;
  size: [number, number];
  ready: string;
  answers?: Record<string, unknown>;
  before?: (page: Page) => Promise<void>;
}
const click = (selector: string, shows: string) => async (page: Page) => {
  await page.click(selector);
  await page.waitForSelector(shows);
};
const tab = (id: string) => click(`[data-testid=tab-${id}]`, `[data-testid=${id}-tab]`);
const railPanel = (content: string, shows: string) => async (page: Page) => {
  await page.click(`[data-testid=rail-button-${content}]`);
  await page.waitForFunction(() => document.querySelector<HTMLElement>("[data-testid=view-listenrail]")?.dataset.visible === "true");
  await page.waitForSelector(shows);
};
const railSelect = (selection: string) => (page: Page) => page.evaluate((s) => window.__dorvTestEmit("notesrail:select", { selection: s }, null), selection);
const notesMode = (mode: string, shows: string) => async (page: Page) => {
  await railSelect("auto")(page);
  await click(`[data-testid=mode-${mode}]`, shows)(page);
};

const views: View[] = [
  { name: "main bar", label: "main", hash: "#/", size: [420, 58], ready: "[data-testid=hub]" },
  { name: "tutorial", label: "main", hash: "", size: [1280, 800], ready: "[data-testid=view-tutorial][data-step=welcome]", answers: { get_settings: { hasSeenTutorial: false } } },
  { name: "tutorial listen step", label: "main", hash: "", size: [1280, 800], ready: "[data-testid=view-tutorial][data-step=welcome]", answers: { get_settings: { hasSeenTutorial: false } }, before: click("[data-testid=tutorial-next]:not([disabled])", "[data-testid=view-tutorial][data-step=listen]") },
  { name: "listen", label: "listen", hash: "#/listen", size: [600, 400], ready: "[data-testid=listen-start]" },
  { name: "listen transcript", label: "listentranscript", hash: "#/listentranscript", size: [320, 400], ready: "[data-testid=view-listentranscript]" },
  { name: "suggestions", label: "suggestions", hash: "#/suggestions", size: [400, 300], ready: "[data-testid=view-suggestions]" },
  { name: "listen rail", label: "listenrail", hash: "#/listenrail", size: [48, 230], ready: "[data-testid=rail-button-listen]" },
  { name: "listen rail transcript", label: "listenrail", hash: "#/listenrail", size: [320, 400], ready: "[data-testid=rail-button-transcript]", before: railPanel("transcript", "[data-testid=rail-transcript]") },
  { name: "listen rail translation", label: "listenrail", hash: "#/listenrail", size: [320, 400], ready: "[data-testid=rail-button-translate]", before: railPanel("translate", "[data-testid=rail-translate]") },
  { name: "listen rail history", label: "listenrail", hash: "#/listenrail", size: [360, 400], ready: "[data-testid=rail-button-history]", before: railPanel("history", "[data-testid=rail-history]") },
  { name: "listen rail context", label: "listenrail", hash: "#/listenrail", size: [600, 420], ready: "[data-testid=rail-button-context]", before: railPanel("context", "[data-testid=rail-context]") },
  { name: "listen rail preferences", label: "listenrail", hash: "#/listenrail", size: [600, 420], ready: "[data-testid=rail-button-context]", before: async (page) => {
    await railPanel("context", "[data-testid=rail-preferences]")(page);
    await click("[data-testid=rail-preferences]", "[data-testid=rail-preferences-popover]")(page);
  } },
  { name: "listen rail LinkedIn", label: "listenrail", hash: "#/listenrail", size: [600, 420], ready: "[data-testid=rail-button-context]", before: async (page) => {
    await railPanel("context", "[data-testid=rail-linkedin]")(page);
    await click("[data-testid=rail-linkedin]", "[data-testid=rail-linkedin-popover]")(page);
  } },
  { name: "ask model menu", label: "input", hash: "#/input", size: [600, 480], ready: "[data-testid=model-selector-ask]", before: click("[data-testid=model-selector-ask]", "[role=menu]") },
  { name: "ask", label: "input", hash: "#/input", size: [600, 480], ready: "[data-testid=model-selector-ask]" },
  { name: "ask history", label: "inputhistory", hash: "#/inputhistory", size: [360, 520], ready: "[data-testid=conversation-row]" },
  { name: "vision", label: "context", hash: "#/context", size: [600, 480], ready: "[data-testid=vision-mode]:not([disabled])" },
  { name: "vision mode menu", label: "context", hash: "#/context", size: [600, 480], ready: "[data-testid=vision-mode]:not([disabled])", before: click("[data-testid=vision-mode]", "[data-testid=vision-mode-menu]") },
  { name: "vision history", label: "contexthistory", hash: "#/contexthistory", size: [360, 520], ready: "main[data-route=contexthistory]" },
  { name: "help", label: "help", hash: "#/help", size: [420, 520], ready: ".help-rows" },
  { name: "notification", label: "notch", hash: "#/notch", size: [400, 80], ready: "main[data-route=notch]", before: (page) => page.evaluate(() => window.__dorvTestEmit("notch:notification", { message: "Listening started", notifType: "info", durationMs: 60_000 }, null)).then(() => page.waitForSelector("[data-testid=notch-text]")).then(() => undefined) },
  { name: "notes grid", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=mode-grid]", before: notesMode("grid", "[data-testid=note-card]") },
  { name: "notes list", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=mode-list]", before: notesMode("list", "[data-testid=notes-table]") },
  { name: "notes filter menu", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=notes-panel]", before: async (page) => {
    await notesMode("grid", "[data-testid=note-card]")(page);
    await click("[data-testid=filter-button]", "[data-testid=filter-menu]")(page);
  } },
  { name: "notes columns menu", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=notes-panel]", before: async (page) => {
    await notesMode("list", "[data-testid=notes-table]")(page);
    await click("[data-testid=columns-button]", "[data-testid=columns-menu]")(page);
  } },
  { name: "note card menu", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=notes-panel]", before: async (page) => {
    await notesMode("grid", "[data-testid=note-card]")(page);
    const card = page.locator("[data-testid=note-card][data-note-id=a1]");
    await card.hover();
    await card.locator("[data-testid=card-menu]").click();
    await page.waitForSelector("[data-testid=card-delete]");
  } },
  { name: "notes calendar", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=notes-panel]", before: (page) => railSelect("calendar")(page).then(() => page.waitForSelector("[data-testid=notes-calendar]")).then(() => undefined) },
  { name: "note", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=notes-panel]", before: async (page) => {
    await notesMode("grid", "[data-testid=note-card]")(page);
    await click("[data-testid=note-card][data-note-id=a1] h3", "[data-testid=notes-detail]")(page);
  } },
  { name: "new note", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=notes-panel]", before: async (page) => {
    await railSelect("manual")(page);
    await page.waitForSelector("button.notes-primary");
    await page.click("button.notes-primary");
    await page.waitForSelector("[contenteditable=true]");
  } },
  { name: "notes import dialog", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=notes-panel]", before: async (page) => {
    await railSelect("manual")(page);
    await click("button.notes-pill", "[data-testid=import-dialog]")(page);
  } },
  { name: "notes delete dialog", label: "notes", hash: "#/notes", size: [960, 640], ready: "[data-testid=notes-panel]", before: async (page) => {
    await views.find((v) => v.name === "note card menu")!.before!(page);
    await page.click("[data-testid=card-delete]");
    await page.waitForSelector("[data-testid=confirm-delete]");
  } },
  { name: "notes rail", label: "notesrail", hash: "#/notesrail", size: [56, 480], ready: "[data-testid=view-notesrail]" },
  { name: "detached note", label: "detached-note-a1", hash: "#/detached-note?noteId=a1", size: [600, 700], ready: "[data-testid=view-detached-note]" },
  { name: "settings general", label: "panel", hash: "#/panel", size: [900, 600], ready: "[data-testid=view-panel]", before: tab("settings") },
  { name: "settings styles", label: "panel", hash: "#/panel", size: [900, 600], ready: "[data-testid=view-panel]", before: tab("styles") },
  { name: "settings shortcuts", label: "panel", hash: "#/panel", size: [900, 600], ready: "[data-testid=view-panel]", before: tab("shortcuts") },
  { name: "settings account", label: "panel", hash: "#/panel", size: [900, 600], ready: "[data-testid=view-panel]", before: tab("account") },
  { name: "settings restore dialog", label: "panel", hash: "#/panel", size: [900, 600], ready: "[data-testid=view-panel]", before: async (page) => {
    await tab("settings")(page);
    await click("[data-testid=restore-defaults]", "[role=dialog]")(page);
  } },
  { name: "settings colour dialog", label: "panel", hash: "#/panel", size: [900, 600], ready: "[data-testid=view-panel]", before: async (page) => {
    await tab("styles")(page);
    await click("[data-testid=open-color-dialog]", "[data-testid=color-dialog]")(page);
  } },
  { name: "brightness", label: "hubbrightness", hash: "#/hubbrightness", size: [300, 120], ready: "[data-testid=hubbrightness-value]" },
  { name: "sign-in dialog", label: "auth", hash: "#/auth", size: [480, 420], ready: "[data-testid=auth-sign-in]" },
  { name: "permissions dialog", label: "permissions", hash: "#/permissions", size: [480, 420], ready: "section.permission-row", answers: { get_microphone_status: "device-not-found" } },
  { name: "update dialog", label: "update", hash: "#/update", size: [480, 420], ready: "[data-testid=update-prompt]", answers: { check_for_update: { available: true, version: "1.2.0", body: "Faster answers." }, show_update_window: null } },
];

const languages = ["en", "fa"] as const;
const themes = ["dark", "light"] as const;

const readable = (theme: string, v: Result) =>
  `${v.id} (${v.impact}, ${theme} theme): ${v.help}\n  ${v.helpUrl}\n` + v.nodes.map((n) => `  - ${n.target.join(" ")}\n    ${n.failureSummary?.replace(/\n/g, "\n    ")}`).join("\n");

// The window in its language, the dark theme first; the language and the theme are stored before its scripts run.
async function openView(view: View, language: string): Promise<Page> {
  const page = await suite.browser.context.newPage();
  await page.addInitScript(
    ({ language, answers }) => {
      (window as unknown as { __dorvAnswers: unknown }).__dorvAnswers = answers;
      if (window !== window.top) return;
      // What an earlier window kept (a view mode, a tab) is not this one's state.
      localStorage.clear();
      localStorage.setItem("dorv-app-settings", JSON.stringify({ appLanguage: language }));
      localStorage.setItem("dorv-theme-storage", JSON.stringify({ state: { currentMode: "dark", currentTheme: { id: "dark" }, backgroundOpacity: 20, customThemes: [] }, version: 0 }));
    },
    { language, answers: { ...answers, ...view.answers } },
  );
  await page.setViewportSize({ width: view.size[0], height: view.size[1] });
  await page.goto(`${suite.server.url}/?label=${encodeURIComponent(view.label)}${view.hash}`);
  await page.waitForFunction((language) => document.documentElement.lang === language && document.querySelector(`main[data-language="${language}"]`) !== null, language);
  await page.waitForSelector(view.ready);
  await view.before?.(page);
  // No hint under the pointer, the faces loaded.
  await page.mouse.move(view.size[0] - 1, view.size[1] - 1);
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(axeSource);
  return page;
}

async function paint(page: Page, theme: (typeof themes)[number]) {
  await page.evaluate((theme) => window.__dorvStores.theme.getState().setMode(theme), theme);
  await page.waitForFunction((theme) => document.documentElement.classList.contains(`theme-${theme}`), theme);
  // Each window is glass over the desktop. Contrast is measured against the theme's own solid colour
  // behind it: what the window shows at full opacity, and the one backdrop the pages can answer for.
  await page.evaluate(() => (document.documentElement.style.background = window.__dorvStores.theme.getState().currentTheme.colors.backgroundSolid));
  // No entry animation or colour transition half-way; spinners go on.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity));
}

describe.each(languages)("every window in %s", (language) => {
  it.each(views.map((v) => [v.name, v] as const))("%s: no serious or critical violation in either theme", async (_name, view) => {
    const page = await openView(view, language);
    const found: string[] = [];
    for (const theme of themes) {
      await paint(page, theme);
      const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
      found.push(...results.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => readable(theme, v)));
    }
    await page.close();
    expect(found.join("\n")).toBe("");
  });
});
