import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite, type TestBackend } from "./browser";

// Persian lays each window out right to left. The reference is Persian's own texts laid out left to
// right (the document's direction turned for the measure), so the same boxes must come back mirrored
// inside the window.
type Store = { getState(): Record<string, any> };
declare const window: Window & { __dorvStores: { settings: Store } };

const dist = resolve(__dirname, "../dist/assets");

// What must not turn round with the text, each with its reason.
const keptPhysical: Array<{ selector: string; property: string }> = [
  // The window grows from its top-left corner, which stays put; the grip sits at the corner that moves.
  { selector: ".resize-handle", property: "right" },
  // The Listen bar keeps its end clear of that grip, on the same side in every language.
  { selector: ".listen-bar", property: "padding-right" },
  // The notes rail's window stands left of the notes window in every language; its hints open rightwards.
  { selector: ".notes-rail-tooltip", property: "left" },
];

interface Declaration {
  file: string;
  selector: string;
  property: string;
  value: string;
}

function declarations(file: string): Declaration[] {
  const css = readFileSync(join(dist, file), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
  const out: Declaration[] = [];
  const stack: string[] = [];
  let text = "";
  let quote: string | null = null;
  const flush = () => {
    const colon = text.indexOf(":");
    if (colon > 0 && stack.length > 0) out.push({ file, selector: stack[stack.length - 1], property: text.slice(0, colon).trim().toLowerCase(), value: text.slice(colon + 1).trim() });
    text = "";
  };
  for (const ch of css) {
    if (quote) {
      if (ch === quote) quote = null;
      text += ch;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      text += ch;
    } else if (ch === "{") {
      stack.push(text.trim());
      text = "";
    } else if (ch === "}") {
      flush();
      stack.pop();
    } else if (ch === ";") flush();
    else text += ch;
  }
  return out;
}

// Top-level words of a value, parentheses kept whole.
function words(value: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let word = "";
  for (const ch of value) {
    if (ch === "(") depth++;
    if (ch === ")") depth--;
    if (/\s/.test(ch) && depth === 0) {
      if (word) out.push(word);
      word = "";
    } else word += ch;
  }
  if (word) out.push(word);
  return out;
}

const fourSided = new Set(["margin", "padding", "inset", "border-width", "border-style", "border-color", "scroll-margin", "scroll-padding"]);

// Why a declaration is tied to a physical side, or null when it is not.
function physical(d: Declaration): string | null {
  if (/(^|-)(left|right)($|-)/.test(d.property)) return "a left or right property";
  if (!d.property.startsWith("--") && /\b(left|right)\b/i.test(d.value.replace(/"[^"]*"|'[^']*'/g, ""))) return "a left or right value";
  if (fourSided.has(d.property)) {
    const w = words(d.value.replace(/!important/, ""));
    if (w.length === 4 && w[1] !== w[3]) return "unequal left and right in a four-sided value";
  }
  if (d.property === "border-radius") {
    for (const half of d.value.split("/")) {
      const w = words(half.trim());
      const [tl, tr, br, bl] = w.length === 1 ? [w[0], w[0], w[0], w[0]] : w.length === 2 ? [w[0], w[1], w[0], w[1]] : w.length === 3 ? [w[0], w[1], w[2], w[1]] : w;
      if (tl !== tr || br !== bl) return "corners that differ left and right";
    }
  }
  return null;
}

describe("the built style sheets", () => {
  const sheets = readdirSync(dist).filter((f) => f.endsWith(".css"));

  it("keep no rule on a physical side but those that must not mirror", () => {
    expect(sheets.length).toBeGreaterThan(3);
    const found = sheets
      .flatMap(declarations)
      .filter((d) => physical(d) !== null && !keptPhysical.some((k) => d.selector === k.selector && d.property === k.property))
      .map((d) => `${d.file}: ${d.selector} { ${d.property}: ${d.value} } (${physical(d)})`);
    expect(found).toEqual([]);
  });

  it("still hold each kept rule, and the check sees what it looks for", () => {
    const all = sheets.flatMap(declarations);
    for (const k of keptPhysical) expect(all.some((d) => d.selector === k.selector && d.property === k.property), k.selector).toBe(true);
    const probe = (property: string, value: string) => physical({ file: "", selector: ".x", property, value });
    expect([probe("margin-left", "4px"), probe("text-align", "right"), probe("transition", "left .15s"), probe("padding", "0 4px 0 8px"), probe("border-radius", "0 8px")]).not.toContain(null);
    expect([probe("margin-inline-start", "4px"), probe("text-align", "start"), probe("padding", "0 4px"), probe("border-radius", "0 0 14px 14px"), probe("font-family", '"Noto Sans Right"')]).toEqual([null, null, null, null, null]);
  });
});

// The listen rail's back end: the frames it asks for, as the shell gives them.
const railRects: Record<string, { x: number; y: number; width: number; height: number }> = {
  compact: { x: 342, y: 385, width: 48, height: 230 },
  transcript: { x: 70, y: 300, width: 320, height: 400 },
  context: { x: 400, y: 300, width: 600, height: 420 },
};
const railAnswers = {
  get_listen_context: { responseStyle: "natural" },
  update_listen_context: null,
  get_resume_status: null,
  get_context_attachments: [],
  get_resume_context: null,
  get_conversations: [],
};
const backend: TestBackend = (label, command, a) => {
  if (label === "listenrail" && command === "get_listen_rail_target_rect") return { reply: railRects[a.content as string] ?? null };
  return undefined;
};

const suite = browserForSuite(backend);

const panelAnswers = { get_resume_status: null, check_for_update: { available: false }, close_panel_window: null };
const notesAnswers = {
  get_notes: ["a", "b", "c", "d"].map((id, i) => ({
    id,
    title: `Note ${id}`,
    content: `<p>${id}</p>`,
    tags: null,
    noteType: "automatic",
    status: "ready",
    transcript: null,
    duration: 600,
    favorite: false,
    archived: false,
    color: null,
    typeLabel: null,
    createdAt: Date.now() - i * 60_000,
    updatedAt: Date.now() - i * 60_000,
  })),
  close_notes_window: null,
};

type Box = { x: number; y: number; width: number; height: number };
const boxes = (page: Page, selector: string): Promise<Box[]> =>
  page.$$eval(selector, (els) =>
    els.map((e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }),
  );
const viewWidth = (page: Page) => page.evaluate(() => document.documentElement.clientWidth);

async function speak(page: Page, language: string) {
  await page.evaluate((l) => window.__dorvStores.settings.getState().setAppLanguage(l), language);
  await page.waitForFunction((l) => document.documentElement.lang === l && document.documentElement.dir === (l === "fa" ? "rtl" : "ltr"), language);
  // The layout of the new direction, once drawn.
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
}

// The document's direction alone, the texts kept, once drawn.
async function turn(page: Page, dir: "ltr" | "rtl") {
  await page.evaluate((d) => (document.documentElement.dir = d), dir);
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
}

// Each box of the selectors, measured in Persian laid out left to right, then as the page lays it
// out: the same box with its left and right swapped inside the window.
async function expectMirrored(page: Page, selectors: string[]) {
  await speak(page, "fa");
  const width = await viewWidth(page);
  await turn(page, "ltr");
  const before = await Promise.all(selectors.map((s) => boxes(page, s)));
  await turn(page, "rtl");
  const after = await Promise.all(selectors.map((s) => boxes(page, s)));
  selectors.forEach((selector, i) => {
    expect(before[i].length, selector).toBeGreaterThan(0);
    expect(after[i].length, selector).toBe(before[i].length);
    before[i].forEach((b, j) => {
      const m = after[i][j];
      const where = `${selector} #${j}: ${JSON.stringify(b)} → ${JSON.stringify(m)}`;
      expect(Math.abs(m.x - (width - b.x - b.width)), where).toBeLessThanOrEqual(1);
      expect(Math.abs(m.y - b.y), where).toBeLessThanOrEqual(1);
      expect(Math.abs(m.width - b.width), where).toBeLessThanOrEqual(1);
    });
  });
}

async function open(label: string, hash: string, size: { width: number; height: number }, answers?: Record<string, unknown>) {
  const page = await suite.browser.open(label, hash, answers);
  await page.setViewportSize(size);
  return page;
}

describe("Persian in each window", () => {
  it("the settings window: the title bar's close, the navigation column and the cards turn to the other side", async () => {
    const page = await open("panel", "#/panel", { width: 720, height: 560 }, panelAnswers);
    await page.click("[data-testid=tab-settings]");
    await page.waitForSelector("[data-testid=card-language]");
    await expectMirrored(page, [
      "[data-testid=window-titlebar] .window-close",
      ".window-title",
      ".settings-nav",
      ".settings-nav-button",
      ".settings-card",
      ".settings-card h4",
      ".settings-switch",
      ".settings-switch span",
    ]);
    expect(await page.$eval(".settings-nav", (e) => getComputedStyle(e).borderInlineEndWidth)).toBe("1px");
    await speak(page, "en");
    await page.close();
  });

  it("the notes window: the filter bar and the cards turn to the other side", async () => {
    const page = await open("notes", "#/notes", { width: 900, height: 600 }, notesAnswers);
    await page.waitForSelector("[data-testid=note-card]");
    await expectMirrored(page, ["[data-testid=window-titlebar] .window-close", "[data-testid=filters-bar] > *", "[data-testid=filters-bar] button", "[data-testid=note-card]", ".notes-header"]);
    await speak(page, "en");
    await page.close();
  });

  it("key caps and accelerators keep reading left to right while their row turns round", async () => {
    const page = await open("panel", "#/panel", { width: 720, height: 560 }, panelAnswers);
    await page.click("[data-testid=tab-shortcuts]");
    await page.waitForSelector("[data-testid=shortcuts-tab]");
    const caps = "[data-testid=shortcut-shortcutListen] kbd";
    await speak(page, "fa");
    const width = await viewWidth(page);
    await turn(page, "ltr");
    const ltr = await boxes(page, caps);
    await turn(page, "rtl");
    const rtl = await boxes(page, caps);
    expect(rtl.length).toBeGreaterThanOrEqual(2);
    // Same order and spacing, the group as a whole on the other side.
    for (let i = 1; i < rtl.length; i++) expect(Math.abs(rtl[i].x - rtl[0].x - (ltr[i].x - ltr[0].x))).toBeLessThanOrEqual(1);
    const [first, last] = [ltr[0], ltr[ltr.length - 1]];
    expect(Math.abs(rtl[0].x - (width - (last.x + last.width)))).toBeLessThanOrEqual(1);
    expect(first.x).toBeLessThan(last.x);
    await speak(page, "en");
    await page.close();

    const help = await open("help", "#/help", { width: 420, height: 520 });
    await speak(help, "fa");
    expect(await help.$$eval(".help-rows kbd[dir=ltr]", (els) => els.map((e) => getComputedStyle(e).direction))).toContain("ltr");
    await speak(help, "en");
    await help.close();
  });

  it("the listen rail keeps its buttons and its panel where they were, the panel's text right to left", async () => {
    const page = await open("listenrail", "#/listenrail", { width: 320, height: 400 }, railAnswers);
    await page.click("[data-testid=rail-button-transcript]");
    await page.waitForFunction(() => document.querySelector<HTMLElement>("[data-testid=view-listenrail]")?.dataset.visible === "true");
    await speak(page, "fr");
    const before = [await boxes(page, ".rail-buttons"), await boxes(page, ".rail-content")];
    await speak(page, "fa");
    expect([await boxes(page, ".rail-buttons"), await boxes(page, ".rail-content")]).toEqual(before);
    expect(await page.$eval(".rail-content", (e) => getComputedStyle(e).direction)).toBe("rtl");
    await speak(page, "en");
    await page.close();
  });
});

describe("the kit's primitives right to left", () => {
  const focused = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.textContent ?? null);

  it("the model menu opens on its trigger's start edge, takes the arrow keys and gives the focus back", async () => {
    const page = await open("input", "#/input", { width: 600, height: 480 }, { get_conversations: [], get_listen_context: {}, get_recent_transcript: [] });
    for (const language of ["fr", "fa"]) {
      await speak(page, language);
      await page.focus("[data-testid=model-selector-ask]");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[role=menu]");
      await page.waitForFunction(() => document.activeElement?.closest("[role=menu]") !== null);
      expect(await page.getAttribute("[role=menu]", "dir")).toBe(language === "fa" ? "rtl" : "ltr");
      const trigger = (await page.locator("[data-testid=model-selector-ask]").boundingBox())!;
      const menu = (await page.locator("[role=menu]").boundingBox())!;
      if (language === "fa") expect(Math.abs(menu.x + menu.width - (trigger.x + trigger.width))).toBeLessThanOrEqual(1);
      else expect(Math.abs(menu.x - trigger.x)).toBeLessThanOrEqual(1);
      const items = await page.$$eval("[role=menuitemradio], [role=menuitem]", (els) => els.map((e) => e.textContent));
      const start = await page.evaluate(() => document.activeElement?.textContent);
      await page.keyboard.press("ArrowDown");
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe(items[(items.indexOf(start ?? "") + 1) % items.length]);
      await page.keyboard.press("Escape");
      await page.waitForSelector("[role=menu]", { state: "detached" });
      await expect.poll(() => focused(page)).toBe("model-selector-ask");
    }
    await speak(page, "en");
    await page.close();
  });

  it("the Vision mode choice opens on its trigger's start edge, takes the arrow keys and gives the focus back", async () => {
    const page = await open("context", "#/context", { width: 600, height: 480 }, {
      get_conversations: [],
      get_permissions_status: { screen: "granted", accessibility: "granted", platform: "macos" },
      capture_screen: { fail: "capture refused" },
      update_listen_context: null,
    });
    await page.waitForSelector("[data-testid=vision-mode]:not([disabled])");
    for (const language of ["fr", "fa"]) {
      await speak(page, language);
      await page.focus("[data-testid=vision-mode]");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[data-testid=vision-mode-menu]");
      await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "option");
      expect(await page.getAttribute("[data-testid=vision-mode-menu]", "dir")).toBe(language === "fa" ? "rtl" : "ltr");
      const trigger = (await page.locator("[data-testid=vision-mode]").boundingBox())!;
      const menu = (await page.locator("[data-testid=vision-mode-menu]").boundingBox())!;
      if (language === "fa") expect(Math.abs(menu.x + menu.width - (trigger.x + trigger.width))).toBeLessThanOrEqual(1);
      else expect(Math.abs(menu.x - trigger.x)).toBeLessThanOrEqual(1);
      const options = await page.$$eval("[data-testid=vision-mode-menu] [role=option]", (els) => els.map((e) => e.getAttribute("data-testid")));
      const start = options.indexOf(await focused(page));
      await page.keyboard.press(start === 0 ? "ArrowDown" : "ArrowUp");
      await expect.poll(() => focused(page)).toBe(options[start === 0 ? 1 : 0]);
      await page.keyboard.press("Escape");
      await page.waitForSelector("[data-testid=vision-mode-menu]", { state: "detached" });
      await expect.poll(() => focused(page)).toBe("vision-mode");
    }
    await speak(page, "en");
    await page.close();
  });

  it("the listen context's preferences open on their trigger's end edge and give the focus back", async () => {
    const page = await open("listenrail", "#/listenrail", { width: 600, height: 420 }, railAnswers);
    await page.click("[data-testid=rail-button-context]");
    await page.waitForFunction(() => document.querySelector<HTMLElement>("[data-testid=view-listenrail]")?.dataset.visible === "true");
    await page.waitForSelector("[data-testid=rail-preferences]");
    for (const language of ["fr", "fa"]) {
      await speak(page, language);
      await page.focus("[data-testid=rail-preferences]");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[data-testid=rail-preferences-popover]");
      await page.waitForFunction(() => document.activeElement?.closest("[data-testid=rail-preferences-popover]") !== null);
      const trigger = (await page.locator("[data-testid=rail-preferences]").boundingBox())!;
      const popover = (await page.locator("[data-testid=rail-preferences-popover]").boundingBox())!;
      if (language === "fa") expect(Math.abs(popover.x - trigger.x)).toBeLessThanOrEqual(1);
      else expect(Math.abs(popover.x + popover.width - (trigger.x + trigger.width))).toBeLessThanOrEqual(1);
      expect(popover.y).toBeGreaterThanOrEqual(trigger.y + trigger.height);
      await page.keyboard.press("Escape");
      await page.waitForSelector("[data-testid=rail-preferences-popover]", { state: "detached" });
      await expect.poll(() => focused(page)).toBe("rail-preferences");
    }
    await speak(page, "en");
    await page.close();
  });

  it("the settings navigation's hint opens beside its button on the side the line ends", async () => {
    const page = await open("panel", "#/panel", { width: 720, height: 560 }, panelAnswers);
    for (const language of ["fr", "fa"]) {
      await speak(page, language);
      await page.hover("[data-testid=tab-shortcuts]");
      await page.waitForSelector("[role=tooltip]", { state: "visible" });
      await page.waitForFunction(() => document.querySelector<HTMLElement>("[role=tooltip]")?.style.visibility === "visible");
      const tip = (await page.locator("[role=tooltip]").boundingBox())!;
      const button = (await page.locator("[data-testid=tab-shortcuts]").boundingBox())!;
      if (language === "fa") expect(tip.x + tip.width).toBeLessThanOrEqual(button.x);
      else expect(tip.x).toBeGreaterThanOrEqual(button.x + button.width);
      await page.mouse.move(360, 500);
      await page.waitForSelector("[role=tooltip]", { state: "detached" });
    }
    await speak(page, "en");
    await page.close();
  });

  it("the confirmation dialog takes the focus, keeps Tab inside, closes on Escape and gives the focus back", async () => {
    const page = await open("panel", "#/panel", { width: 720, height: 560 }, panelAnswers);
    await page.click("[data-testid=tab-settings]");
    for (const language of ["fr", "fa"]) {
      await speak(page, language);
      await page.focus("[data-testid=restore-defaults]");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[role=dialog]");
      const inDialog = () => page.evaluate(() => document.activeElement?.closest("[role=dialog]") !== null);
      expect(await inDialog()).toBe(true);
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press("Tab");
        expect(await inDialog()).toBe(true);
      }
      // The confirm button at the end of the line, Cancel before it.
      const [cancel, confirm] = await boxes(page, "[role=dialog] .settings-modal-actions button");
      if (language === "fa") expect(confirm.x).toBeLessThan(cancel.x);
      else expect(confirm.x).toBeGreaterThan(cancel.x);
      await page.keyboard.press("Escape");
      await page.waitForSelector("[role=dialog]", { state: "detached" });
      await expect.poll(() => focused(page)).toBe("restore-defaults");
    }
    await speak(page, "en");
    await page.close();
  });
});
