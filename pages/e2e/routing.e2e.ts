import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import routing from "../../tests/fixtures/event_routing.json";
import { servePages, startBrowser, type Browser } from "./browser";

// The harness's bridge against the routing cases that the shell's own test reads, page to page in
// chromium. Each case ends with an event to every window; once every page heard it, nothing of the
// case is still on its way (the harness's channel keeps a sender's order).
type Bridge = {
  invoke(command: string, args: unknown): Promise<unknown>;
  registerHandler(fn: (payload: unknown, event: string) => void): number;
};
declare const window: Window & { __dorv: Bridge; __routed: number[]; __flushes: number };

let server: Awaited<ReturnType<typeof servePages>>;
let browser: Browser;
const pages = new Map<string, Page>();
const labels = [...new Set([...routing.listeners.map((l) => l.window), "notes"])];

beforeAll(async () => {
  server = await servePages();
  browser = await startBrowser(server.url);
  for (const label of labels) {
    const page = await browser.open(label);
    pages.set(label, page);
    const mine = routing.listeners.filter((l) => l.window === label);
    await page.evaluate(async (listeners) => {
      window.__routed = [];
      window.__flushes = 0;
      const listen = async (event: string, target: string | null, fn: () => void) =>
        window.__dorv.invoke("plugin:event|listen", { event, target, handler: window.__dorv.registerHandler(fn) });
      for (const l of listeners) await listen(l.event, l.target, () => window.__routed.push(l.id));
      await listen("routing:flush", null, () => window.__flushes++);
    }, mine);
  }
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("event routing of the browser harness", () => {
  let flushes = 0;
  it.each(routing.cases)("$name", async (c) => {
    const sender = pages.get("notes")!;
    for (const page of pages.values()) await page.evaluate(() => (window.__routed = []));
    await sender.evaluate(async ({ event, target }) => {
      if (target === null) await window.__dorv.invoke("plugin:event|emit", { event, payload: null });
      else await window.__dorv.invoke("plugin:event|emit_to", { event, target, payload: null });
      await window.__dorv.invoke("plugin:event|emit", { event: "routing:flush", payload: null });
    }, c);
    flushes++;
    const heard: Record<string, number[]> = {};
    for (const [label, page] of pages) {
      await page.waitForFunction((n) => window.__flushes >= n, flushes);
      const ids = await page.evaluate(() => window.__routed);
      if (ids.length) heard[label] = ids;
    }
    expect(heard).toEqual(c.hears);
  });

  it("an event sent to one window reaches an unscoped listener of another", async () => {
    const listen = pages.get("listen")!;
    await listen.evaluate(() => window.__dorv.invoke("plugin:event|listen", {
      event: "dock-zone-changed",
      target: null,
      handler: window.__dorv.registerHandler((p) => ((window as unknown as { __zone: unknown }).__zone = p)),
    }));
    await pages.get("notes")!.evaluate(() =>
      window.__dorv.invoke("plugin:event|emit_to", { event: "dock-zone-changed", target: "main", payload: { windowType: "listen", inZone: true } }),
    );
    await listen.waitForFunction(() => (window as unknown as { __zone?: unknown }).__zone !== undefined);
    expect(await listen.evaluate(() => (window as unknown as { __zone: unknown }).__zone)).toEqual({ windowType: "listen", inZone: true });
  });
});
