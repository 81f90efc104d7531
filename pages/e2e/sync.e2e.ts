import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { servePages, startBrowser, type Browser } from "./browser";

// What the page exposes in test runs: the two stores, loosely typed.
type Store = { getState(): Record<string, any> };
type Stores = { settings: Store; theme: Store };
declare const window: Window & { __dorvStores: Stores };

let server: Awaited<ReturnType<typeof servePages>>;
let browser: Browser;
let main: Page;
let panel: Page;

beforeAll(async () => {
  server = await servePages();
  browser = await startBrowser(server.url);
  main = await browser.open("main");
  panel = await browser.open("panel");
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const settings = (page: Page) => page.evaluate(() => window.__dorvStores.settings.getState() as Record<string, unknown>);

describe("two windows of the same origin", () => {
  it("start in English and left to right", async () => {
    for (const page of [main, panel]) {
      expect(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir])).toEqual(["en", "ltr"]);
    }
  });

  it("follow a language change made in the other one, right to left included", async () => {
    await panel.evaluate(() => window.__dorvStores.settings.getState().setAppLanguage("fa"));
    await main.waitForFunction(() => document.documentElement.dir === "rtl" && document.documentElement.lang === "fa");
    expect((await settings(main)).appLanguage).toBe("fa");
    await main.evaluate(() => window.__dorvStores.settings.getState().setAppLanguage("en"));
    await panel.waitForFunction(() => document.documentElement.dir === "ltr" && document.documentElement.lang === "en");
  });

  it("keep each other's changes when both write", async () => {
    await panel.evaluate(() => window.__dorvStores.settings.getState().setAlwaysOnTop(false));
    await main.evaluate(() => window.__dorvStores.settings.getState().setAutoDeleteDays(7));
    await panel.waitForFunction(() => window.__dorvStores.settings.getState().autoDeleteDays === 7);
    for (const page of [main, panel]) expect(await settings(page)).toMatchObject({ alwaysOnTop: false, autoDeleteDays: 7, appLanguage: "en" });
    const stored = await main.evaluate(() => JSON.parse(localStorage.getItem("dorv-app-settings") ?? "{}"));
    expect(stored).toMatchObject({ alwaysOnTop: false, autoDeleteDays: 7 });
  });

  it("follow a shortcut change over the sync channel", async () => {
    await main.evaluate(() => window.__dorvStores.settings.getState().setShortcutHide("Alt+Shift+H"));
    await panel.waitForFunction(() => window.__dorvStores.settings.getState().shortcutHide === "Alt+Shift+H");
  });

  it("show the theme and the opacity that the other one picked", async () => {
    await panel.evaluate(() => {
      const theme = window.__dorvStores.theme.getState();
      theme.setMode("light");
      theme.setBackgroundOpacity(80);
    });
    await main.waitForFunction(
      () => document.documentElement.classList.contains("theme-light") && document.documentElement.getAttribute("data-background-opacity") === "80",
    );
    const card = await main.evaluate(() => document.documentElement.style.getPropertyValue("--theme-card"));
    expect(card).toMatch(/^rgba\(118, 118, 118, 0\.83/);
    const background = await main.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--theme-background").trim());
    expect(background).toBe("#fff");
  });

  it("switch every window to dark when the current custom theme is deleted", async () => {
    const id = await panel.evaluate(() => {
      const theme = window.__dorvStores.theme.getState();
      const created = theme.createCustomTheme({ name: "Mine", colors: { text: "#123456", card: "#224466" } }) as string;
      window.__dorvStores.theme.getState().setTheme(created);
      return created;
    });
    await main.waitForFunction((cls) => document.documentElement.classList.contains(`theme-${cls}`), id);
    expect(await main.evaluate(() => document.documentElement.style.getPropertyValue("--theme-text"))).toBe("#123456");
    await panel.evaluate((themeId) => window.__dorvStores.theme.getState().deleteCustomTheme(themeId), id);
    await main.waitForFunction(() => document.documentElement.classList.contains("theme-dark"));
    expect(await main.evaluate(() => document.documentElement.style.getPropertyValue("--theme-text"))).toBe("");
  });
});
