import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

// A pick in the Ask history window, page to page in chromium: it reaches the Ask window and no
// other, and the history window then closes itself.
type Bridge = {
  invoke(command: string, args: unknown): Promise<unknown>;
  registerHandler(fn: (payload: unknown, event: string) => void): number;
};
type Call = { command: string; args: Record<string, unknown> };
declare const window: Window & { __dorv: Bridge; __dorvCalls: Call[]; __picked: unknown[]; __flushed: boolean };

const stored = (id: string, title: string) => ({
  id, title, type: "ask", createdAt: 1, updatedAt: 2, totalTokens: 0, noteIds: null, tags: null, pinned: false,
  messages: [{ id: `${id}-m`, conversationId: id, role: "user", content: `About ${title}`, type: "text", timestamp: 1, tokensUsed: null, audioUrl: null, imageUrl: null, model: null }],
});


const suite = browserForSuite();

// A window whose page hears the picks sent to it, and a flush sent to every window.
async function owner(label: string, hash: string): Promise<Page> {
  const page = await suite.browser.open(label, hash);
  await page.evaluate(async (me) => {
    window.__picked = [];
    window.__flushed = false;
    await window.__dorv.invoke("plugin:event|listen", {
      event: "conversationhistory:selected",
      target: me,
      handler: window.__dorv.registerHandler((p) => window.__picked.push(p)),
    });
    await window.__dorv.invoke("plugin:event|listen", { event: "history:flush", target: null, handler: window.__dorv.registerHandler(() => (window.__flushed = true)) });
  }, label);
  return page;
}

describe("the Ask history window in a real browser", () => {
  it("a pick reaches the Ask window alone, then the history window closes itself", async () => {
    const input = await owner("input", "#/input");
    const context = await owner("context", "#/context");
    const history = await suite.browser.context.newPage();
    const problems: string[] = [];
    history.on("pageerror", (e) => problems.push(e.message));
    await history.addInitScript((answers) => {
      (window as unknown as { __dorvAnswers: unknown }).__dorvAnswers = answers;
      (window as unknown as { __conversationHistoryInitialType: string }).__conversationHistoryInitialType = "ask";
    }, { get_conversations: [stored("c-1", "Interview at Acme"), stored("c-2", "Salary talk")], close_input_history_window: null });
    await history.goto(`${suite.server.url}/?label=inputhistory#/inputhistory`);
    await history.waitForSelector("main[data-language]");

    const row = history.locator("[data-testid=conversation-row][data-id=c-2]");
    await row.hover();
    await row.locator("[data-testid=conversation-pick]").click();
    await history.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "close_input_history_window"));
    // The flush leaves after the pick from the same page, so a page that heard it heard the pick first.
    await history.evaluate(() => window.__dorv.invoke("plugin:event|emit", { event: "history:flush", payload: null }));
    for (const page of [input, context]) await page.waitForFunction(() => window.__flushed);

    const picked = (await input.evaluate(() => window.__picked)) as Array<{ id: string; title: string; messages: unknown[] }>;
    expect(picked.map((c) => [c.id, c.title, c.messages.length])).toEqual([["c-2", "Salary talk", 1]]);
    expect(await context.evaluate(() => window.__picked)).toEqual([]);
    const sent = await history.evaluate(() => window.__dorvCalls.filter((c) => c.command === "plugin:event|emit_to" || c.command === "close_input_history_window").map((c) => [c.command, c.args.target ?? null]));
    expect(sent).toEqual([["plugin:event|emit_to", "input"], ["close_input_history_window", null]]);
    expect(problems).toEqual([]);
    for (const page of [input, context, history]) await page.close();
  });
});
