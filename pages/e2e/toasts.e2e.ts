import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

// A toast over the Listen window, in each theme and direction: its own readable surface, in the
// window's bottom end corner.
type Store = { getState(): Record<string, any> };
declare const window: Window & { __dorvStores: { settings: Store; theme: Store }; __dorvTestEmit: (event: string, payload: unknown, target: string | null) => void };

const suite = browserForSuite();
const listenAnswers = {
  get_listen_context: { description: "", screenContext: "" },
  get_microphone_status: "granted",
  dock_reflow: null,
  "plugin:window|set_ignore_cursor_events": null,
  "plugin:window|set_focusable": null,
};

const rgba = (css: string) => {
  const [r, g, b, a = 1] = css.match(/[\d.]+/g)!.map(Number);
  return { r, g, b, a };
};
// Relative luminance and contrast ratio of two opaque colours.
const luminance = ({ r, g, b }: { r: number; g: number; b: number }) => {
  const lin = (c: number) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
};
const contrast = (a: string, b: string) => {
  const [x, y] = [luminance(rgba(a)), luminance(rgba(b))].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
};

async function toastIn(mode: "dark" | "light", language: string): Promise<Page> {
  const page = await suite.browser.open("listen", "#/listen", listenAnswers);
  await page.setViewportSize({ width: 600, height: 400 });
  await page.evaluate(
    ({ mode, language }) => {
      window.__dorvStores.theme.getState().setMode(mode);
      window.__dorvStores.settings.getState().setAppLanguage(language);
    },
    { mode, language },
  );
  await page.waitForFunction((m) => document.documentElement.classList.contains(`theme-${m}`), mode);
  await page.evaluate(() => window.__dorvTestEmit("realtime:mic-no-signal", null, "listen"));
  await page.waitForSelector("[data-testid=toast][data-phase=shown]");
  return page;
}

describe("a toast", () => {
  it.each([
    ["dark", "en", "ltr"],
    ["light", "en", "ltr"],
    ["dark", "fa", "rtl"],
  ] as const)("in the %s theme and %s stands on a surface of its own, in the bottom end corner", async (mode, language, dir) => {
    const page = await toastIn(mode, language);
    const look = await page.$eval("[data-testid=toast]", (el) => {
      const s = getComputedStyle(el);
      const box = el.getBoundingClientRect();
      const close = el.querySelector("button:last-child")!;
      return {
        background: s.backgroundColor,
        color: s.color,
        padding: parseFloat(s.paddingTop),
        radius: parseFloat(s.borderTopLeftRadius),
        left: box.left,
        right: window.innerWidth - box.right,
        bottom: window.innerHeight - box.bottom,
        dir: document.documentElement.dir,
        closeName: close.getAttribute("aria-label"),
      };
    });
    expect(look.dir).toBe(dir);
    expect(rgba(look.background).a).toBeGreaterThan(0.9);
    expect(contrast(look.background, look.color)).toBeGreaterThan(4.5);
    expect(look.padding).toBeGreaterThan(0);
    expect(look.radius).toBeGreaterThan(0);
    expect(look.bottom).toBe(16);
    expect(dir === "rtl" ? look.left : look.right).toBe(16);
    expect(look.closeName).toBe(language === "fa" ? "بستن" : "Close");
    await page.close();
  });
});
