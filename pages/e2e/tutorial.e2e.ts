import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

type Store = { getState(): Record<string, any> };
declare const window: Window & { __dorvStores: { settings: Store; theme: Store }; __dorvCalls: Array<{ command: string; args: any }>; __frameGaps: number[] };

const suite = browserForSuite();
// A first run: the tutorial not seen yet; signed in, with a microphone and no update, as the harness has it.
const firstRun = { get_settings: { hasSeenTutorial: false } };

const policyErrors = (page: Page) => {
  const errors: string[] = [];
  page.on("console", (m) => {
    if (/Content Security Policy|violates/i.test(m.text())) errors.push(m.text());
  });
  page.on("pageerror", (e) => errors.push(String(e)));
  return errors;
};

async function openTour(language?: string): Promise<{ page: Page; errors: string[] }> {
  const page = await suite.browser.open("main", "", firstRun);
  const errors = policyErrors(page);
  if (language) {
    await page.evaluate((l) => localStorage.setItem("dorv-app-settings", JSON.stringify({ appLanguage: l })), language);
    await page.reload();
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForSelector("[data-testid=view-tutorial][data-step=welcome]");
  return { page, errors };
}

const step = (page: Page) => page.getAttribute("[data-testid=view-tutorial]", "data-step");
// Presses the step's button once it takes presses, and waits for the next step.
async function next(page: Page, to: string) {
  await page.click("[data-testid=tutorial-next]:not([disabled])");
  await page.waitForSelector(`[data-testid=view-tutorial][data-step="${to}"]`);
}
// Every text the step shows, once the welcome texts have settled.
async function texts(page: Page): Promise<string> {
  // Every scrambling text settled on its own: the subtitle and the language callout, each beside its finished copy.
  await page.waitForFunction(() => {
    const s = document.querySelector("[data-testid=tutorial-subtitle]");
    const c = document.querySelector("[data-testid=tutorial-callout]");
    const settled = !s || s.textContent === document.querySelector("[data-testid=tutorial-subtitle-text]")?.textContent;
    return settled && (!c || c.textContent === c.previousElementSibling?.textContent);
  });
  return page.$eval("[data-testid=view-tutorial]", (el) => (el as HTMLElement).innerText.replace(/\s+/g, " ").trim());
}

const steps = ["welcome", "listen", "vision-live", "ask-live", "notes-automatic", "notes-manual", "ready"];

describe("the guided tutorial in a browser", () => {
  it("changes every text with the language chosen on the welcome step, keeps the choice, and ends in the onboarding", async () => {
    const english: string[] = [];
    {
      const { page } = await openTour("en");
      for (let i = 0; i < steps.length; i++) {
        english.push(await texts(page));
        if (i < steps.length - 1) await next(page, steps[i + 1]);
      }
      await page.close();
    }
    const { page, errors } = await openTour("en");
    await page.selectOption("[data-testid=tutorial-language]", "fr");
    await page.waitForFunction(() => document.querySelector("[data-testid=tutorial-subtitle]")?.textContent === "Petite visite avant votre première session.");
    expect(await page.evaluate(() => window.__dorvStores.settings.getState().appLanguage)).toBe("fr");
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("dorv-app-settings")!).appLanguage)).toBe("fr");
    // The button's label scrambles into French beside the subtitle, and may settle a frame after it.
    await page.waitForFunction(() => document.querySelector("[data-testid=tutorial-next]")?.textContent === "Commencer");
    for (let i = 0; i < steps.length; i++) {
      const french = await texts(page);
      // The mock windows' texts change with the rest; only names like "interview.js" stay.
      for (const piece of english[i].split(/(?<=[.:!?])\s/).filter((p) => p.length > 12)) expect(french).not.toContain(piece);
      if (i < steps.length - 1) await next(page, steps[i + 1]);
    }
    expect(await page.isVisible("[data-testid=tutorial-wipe]")).toBe(false);
    await page.click("[data-testid=tutorial-next]:not([disabled])");
    await page.waitForSelector("[data-testid=view-tutorial]", { state: "detached" });
    const saved = await page.evaluate(() => window.__dorvCalls.filter((c) => c.command === "save_settings").map((c) => c.args.settings?.hasSeenTutorial ?? c.args.hasSeenTutorial));
    expect(saved).toContain(true);
    expect(await page.evaluate(() => window.__dorvStores.settings.getState().appLanguage)).toBe("fr");
    expect(errors).toEqual([]);
    await page.close();
  }, 90_000);

  it("reads right to left in Persian, in the Persian texts, with the callout's arrow mirrored", async () => {
    const { page, errors } = await openTour("fa");
    expect(await page.evaluate(() => document.documentElement.dir)).toBe("rtl");
    expect(await page.inputValue("[data-testid=tutorial-language]")).toBe("fa");
    await page.waitForFunction(() => document.querySelector("[data-testid=tutorial-next]")?.textContent === "شروع کنید");
    const arrow = await page.$eval("[data-testid=tutorial-callout-arrow]", (el) => getComputedStyle(el).transform);
    expect(arrow).toBe("matrix(-1, 0, 0, 1, 0, 0)");
    // The choice sits at the inline end, which is the left in Persian; the callout to its right.
    const choice = (await page.locator("[data-testid=tutorial-language]").boundingBox())!;
    const callout = (await page.locator("[data-testid=tutorial-callout]").boundingBox())!;
    expect(choice.x).toBeLessThan(200);
    expect(callout.x + callout.width).toBeGreaterThan(choice.x + choice.width);
    await page.selectOption("[data-testid=tutorial-language]", "en");
    await page.waitForFunction(() => document.documentElement.dir === "ltr");
    expect(await page.$eval("[data-testid=tutorial-callout-arrow]", (el) => getComputedStyle(el).transform)).toBe("none");
    expect(errors).toEqual([]);
    await page.close();
  });

  it("goes through the video steps with the media host out of reach", async () => {
    const { page, errors } = await openTour("en");
    const foreign: string[] = [];
    await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
      foreign.push(route.request().url());
      return route.abort("addressunreachable");
    });
    await next(page, "listen");
    await page.waitForSelector("[data-testid=tutorial-video-listen][data-state=still]");
    await page.waitForSelector("[data-testid=demo-listen-question]");
    await next(page, "vision-live");
    await next(page, "ask-live");
    await page.waitForSelector("[data-testid=tutorial-video-ask][data-state=still]");
    await page.waitForSelector("[data-testid=demo-ask-bubble]");
    await next(page, "notes-automatic");
    expect(await step(page)).toBe("notes-automatic");
    expect(errors).toEqual([]);
    await page.close();
  });

  // A measurement, not a test of speed: the longest time between two frames while the demos and the
  // wipe run, written to the test's output.
  it("measures the longest gap between animation frames", async () => {
    const { page } = await openTour("en");
    const watch = () =>
      page.evaluate(() => {
        window.__frameGaps = [];
        let last = performance.now();
        // Only frames with the tutorial on screen count: the bar's first frames after it are not its own.
        let shown = false;
        const tick = (now: number) => {
          const on = !!document.querySelector("[data-testid=view-tutorial]");
          if (on && shown) window.__frameGaps.push(now - last);
          shown = on;
          last = now;
          if (window.__frameGaps.length < 100000) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
    const worst = () => page.evaluate(() => Math.max(...window.__frameGaps));
    const figures: Record<string, number> = {};
    await watch();
    for (let i = 1; i < steps.length; i++) {
      await next(page, steps[i]);
      if (i < steps.length - 1) {
        await page.evaluate(() => (window.__frameGaps = []));
        await page.waitForSelector(`[data-testid^=demo-][data-round="1"]`, { timeout: 20_000 });
        figures[steps[i]] = await worst();
      }
    }
    await page.evaluate(() => (window.__frameGaps = []));
    await page.click("[data-testid=tutorial-next]:not([disabled])");
    await page.waitForSelector("[data-testid=view-tutorial]", { state: "detached" });
    figures.wipe = await worst();
    console.log(`longest gap between frames (ms): ${JSON.stringify(Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, Math.round(v * 10) / 10])))}`);
    expect(Object.keys(figures)).toHaveLength(6);
    await page.close();
  }, 90_000);
});
