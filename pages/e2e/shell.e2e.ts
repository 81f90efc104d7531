import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

type Call = { command: string; args: Record<string, unknown> };
declare const window: Window & { __dorvCalls: Call[] };


const suite = browserForSuite();

// Opens a window and collects what its console and network say, under the back end's policy.
async function openWatched(label: string, hash: string) {
  const page = await suite.browser.context.newPage();
  const problems: string[] = [];
  const scripts: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("request", (r) => {
    if (r.resourceType() === "script") scripts.push(new URL(r.url()).pathname);
  });
  await page.goto(`${suite.server.url}/?label=${encodeURIComponent(label)}${hash}`);
  await page.waitForSelector("main[data-language]");
  return { page, problems, scripts };
}

const calls = (page: Page) => page.evaluate(() => window.__dorvCalls.map((c) => c.command).filter((c) => !c.startsWith("plugin:event|")));

describe("routes in a real browser", () => {
  it.each([
    ["listen", "#/listen", "view-listen", "listen.entry-"],
    ["context", "#context", "view-context", "context.entry-"],
    ["detached-note-7", "#/detached-note?noteId=7", "view-detached-note", "detachedNote.entry-"],
  ])("%s loads its view module on first use, with no console error", async (label, hash, testId, chunk) => {
    const { page, problems, scripts } = await openWatched(label, hash);
    await page.waitForSelector(`[data-testid=${testId}]`);
    expect(scripts.some((s) => s.includes(`/assets/${chunk}`))).toBe(true);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("the main window loads no view module and becomes the bar", async () => {
    const { page, problems, scripts } = await openWatched("main", "");
    await page.waitForSelector("[data-testid=hub]");
    await page.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "plugin:window|show"));
    expect(scripts.filter((s) => /\/assets\/[\w-]+\.entry-[\w-]+\.js$/.test(s))).toEqual([]);
    const ops = (await calls(page)).filter((c) => c.startsWith("plugin:window|"));
    // Full screen for the onboarding, hidden behind the (unseen) update check, then the bar.
    expect(ops).toEqual([
      "plugin:window|current_monitor", "plugin:window|set_size", "plugin:window|set_position",
      "plugin:window|hide",
      "plugin:window|hide", "plugin:window|set_size", "plugin:window|center", "plugin:window|show",
    ]);
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe("boot script", () => {
  // With the main script held back, whatever the page shows comes from the boot script alone.
  it.each([
    [{ "dorv-app-settings": '{"appLanguage":"fa"}', theme: "dark" }, "rtl", "dark", true],
    [{ "dorv-app-settings": '{"appLanguage":"de"}' }, "ltr", "light", false],
    // A failure is ignored: the direction stays unset until the main script sets it.
    [{ "dorv-app-settings": "{broken", theme: "light" }, "", "light", false],
  ])("stored %j gives %s, %s", async (stored, dir, theme, dark) => {
    const page = await suite.browser.context.newPage();
    await page.goto(`${suite.server.url}/boot.js`);
    await page.evaluate((s) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
    }, stored);
    try {
      await page.route(/\/assets\/index-.*\.js$/, (r) => r.abort());
      await page.goto(`${suite.server.url}/?label=main`);
      expect(await page.evaluate(() => [document.documentElement.dir, document.documentElement.dataset.theme, document.documentElement.classList.contains("dark")])).toEqual([dir, theme, dark]);
    } finally {
      await page.evaluate(() => localStorage.clear());
      await page.close();
    }
  });
});

describe("the main bar in a real browser", () => {
  it("opens and closes Vision", async () => {
    const { page, problems } = await openWatched("main", "");
    const vision = page.locator("[data-testid=hub-vision]");
    await vision.click();
    await page.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "open_context_window"));
    expect(await vision.getAttribute("aria-pressed")).toBe("true");
    await vision.click();
    await page.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "close_context_window"));
    expect(await vision.getAttribute("aria-pressed")).toBe("false");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("a drag on the bar sends physical pixels, and a click on a button sends none", async () => {
    const { page } = await openWatched("main", "");
    await page.waitForSelector("[data-testid=hub]");
    await page.locator("[data-testid=hub-ask]").click();
    await page.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "open_input_window"));
    expect((await calls(page)).filter((c) => c.startsWith("hud_drag"))).toEqual([]);

    const box = (await page.locator("[data-testid=hub-handle]").boundingBox())!;
    await page.mouse.move(box.x + 5, box.y + 3);
    await page.mouse.down();
    for (let i = 1; i <= 20; i++) await page.mouse.move(box.x + 5 + i, box.y + 3);
    await page.mouse.up();
    await page.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "hud_drag_end"));
    const drag = await page.evaluate(() => window.__dorvCalls.filter((c) => c.command.startsWith("hud_drag")));
    expect(drag[0].command).toBe("hud_drag_start");
    expect(drag.at(-1)!.command).toBe("hud_drag_end");
    // Moves are coalesced to the frames: never more sends than moves.
    const moves = drag.filter((c) => c.command === "hud_drag_move");
    expect(moves.length).toBeLessThanOrEqual(20);
    const ratio = await page.evaluate(() => window.devicePixelRatio);
    const start = drag[0].args as { mouseX: number; mouseY: number };
    const screenStart = await page.evaluate(() => [window.screenX, window.screenY]);
    expect(start.mouseX).toBeCloseTo((screenStart[0] + box.x + 5) * ratio, 0);
    await page.close();
  });
});
