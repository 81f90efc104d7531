import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

type Store = { getState(): Record<string, any> };
declare const window: Window & { __dorvStores: { settings: Store }; __dorvCalls: Array<{ command: string; args: any }> };

const suite = browserForSuite();
const answers = { get_resume_status: null, check_for_update: { available: false }, close_panel_window: null };

const caps = (page: Page, field: string) => page.$$eval(`[data-testid=shortcut-${field}] kbd`, (els) => els.map((e) => (e as HTMLElement).dataset.label));
const stored = (page: Page, field: string) => page.evaluate((f) => window.__dorvStores.settings.getState()[f] as string, field);
const registered = (page: Page) =>
  page.evaluate(() => window.__dorvCalls.filter((c) => c.command === "register_app_shortcut").map((c) => c.args as { shortcutType: string; accelerator: string }));

// What a recording bound: the calls between letting go of the thirteen grabs and binding them again
// from the stored accelerators, which end with the row's own.
async function boundByRecording(page: Page, type: string, rebound: string) {
  await page.waitForFunction(() => window.__dorvCalls.filter((c) => c.command === "register_app_shortcut").length >= 27);
  const calls = await registered(page);
  expect(calls.slice(0, 13).map((c) => c.accelerator)).toEqual(Array(13).fill(""));
  expect(calls.slice(-13).find((c) => c.shortcutType === type)?.accelerator).toBe(rebound);
  return calls.slice(13, -13);
}

async function openShortcuts(): Promise<Page> {
  const page = await suite.browser.open("panel", "#/panel", answers);
  await page.click("[data-testid=tab-shortcuts]");
  await page.waitForSelector("[data-testid=shortcuts-tab]");
  return page;
}

async function record(page: Page, field: string, keys: string) {
  await page.click(`[data-testid=record-${field}]`);
  await page.waitForSelector(`[data-testid=capture-${field}]:focus`);
  await page.keyboard.press(keys);
}

describe("the settings window in a browser", () => {
  it("records a combination typed on the keyboard and binds it", async () => {
    const page = await openShortcuts();
    await record(page, "shortcutNotes", "Meta+Shift+KeyK");
    await page.waitForSelector("[data-testid=record-shortcutNotes]");
    expect(await caps(page, "shortcutNotes")).toEqual(["Super", "Shift", "K"]);
    expect(await stored(page, "shortcutNotes")).toBe("Super+Shift+K");
    expect(await boundByRecording(page, "notes", "Super+Shift+K")).toEqual([{ shortcutType: "notes", accelerator: "Super+Shift+K" }]);
    await page.close();
  });

  it.each([
    ["a key without a modifier", "shortcutListen", "KeyK", "⚠️ Must start with a modifier (Cmd, Ctrl, Alt, Shift)", ["Ctrl", "Shift", "L"], "listen", "Control+Shift+L"],
    ["another action's default", "shortcutContext", "Control+Shift+KeyI", "⚠️ Shortcut already in use", ["Ctrl", "Shift", "V"], "context", "Control+Shift+V"],
    ["a reserved combination", "shortcutHide", "Control+Shift+Slash", "🚫 Reserved system shortcut", ["Ctrl", "Shift", "H"], "hide", "Control+Shift+H"],
  ])("refuses %s, then the row takes its default after 1.5 s", async (_name, field, keys, text, defaultCaps, type, bound) => {
    const page = await openShortcuts();
    await page.evaluate((f) => window.__dorvStores.settings.getState().saveSettings({ [f]: "Alt+J" }), field);
    const pressedAt = await page.evaluate(() => performance.now());
    await record(page, field, keys);
    expect(await page.textContent(`[data-testid=error-${field}]`)).toBe(text);
    expect(await stored(page, field)).toBe("Alt+J");
    await page.waitForSelector(`[data-testid=error-${field}]`, { state: "detached" });
    const shownFor = (await page.evaluate(() => performance.now())) - pressedAt;
    expect(shownFor).toBeGreaterThanOrEqual(1500);
    await page.waitForFunction(([f, v]) => window.__dorvStores.settings.getState()[f] === v, [field, defaultCaps.join("+")] as const);
    expect(await caps(page, field)).toEqual(defaultCaps);
    expect(await boundByRecording(page, type, bound)).toEqual([{ shortcutType: type, accelerator: bound }]);
    await page.close();
  });

  it("opens again on the last tab after a reload", async () => {
    const page = await suite.browser.open("panel", "#/panel", answers);
    await page.click("[data-testid=tab-account]");
    await page.waitForSelector("[data-testid=account-tab]");
    await page.reload();
    await page.waitForSelector("main[data-language]");
    await page.waitForSelector("[data-testid=account-tab]");
    expect(await page.getAttribute("[data-testid=view-panel]", "data-tab")).toBe("account");
    await page.close();
  });

  it("changes another window's language without a reload", async () => {
    const panel = await suite.browser.open("panel", "#/panel", answers);
    await panel.click("[data-testid=tab-settings]");
    const help = await suite.browser.open("help", "#/help");
    expect(await help.textContent("[data-testid=help-window] h2")).toBe("Quick Help");
    await help.evaluate(() => ((window as unknown as { __loadedOnce: boolean }).__loadedOnce = true));
    await panel.selectOption("[data-testid=language-select]", "fr");
    await help.waitForFunction(() => document.documentElement.lang === "fr");
    await help.waitForFunction(() => document.querySelector("[data-testid=help-window] h2")?.textContent === "Aide rapide");
    expect(await panel.textContent(".settings-header h2")).toBe("Paramètres");
    expect(await help.evaluate(() => (window as unknown as { __loadedOnce?: boolean }).__loadedOnce)).toBe(true);
    await panel.selectOption("[data-testid=language-select]", "en");
    await help.waitForFunction(() => document.documentElement.lang === "en");
    await panel.close();
    await help.close();
  });
});
