import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite, type TestBackend } from "./browser";

type Stored = { id: string; title: string; type: string; createdAt: number; updatedAt: number; totalTokens: number; noteIds: null; tags: null; pinned: boolean; messages: Array<Record<string, unknown>> };
type Stream = { command: string; label: string; messages: Array<{ role: string; content: string }>; model?: string; finish: () => void };

declare const window: Window & {
  __dorvTestEmit: (event: string, payload: unknown, target: string | null) => void;
  __dorv: { invoke(command: string, args: unknown): Promise<unknown> };
  __dorvStores: { settings: { getState(): Record<string, unknown> & { setAppLanguage(v: string): void } } };
};


// The back end's conversations store and chat streams, held by the test.
let conversations: Map<string, Stored>;
let streams: Stream[];
let streamStarted: (() => void) | null;
let ids: number;

const backend: TestBackend = async (label, command, a) => {
  switch (command) {
    case "get_conversations":
      return { reply: [...conversations.values()] };
    case "create_conversation": {
      const id = `conv-${ids++}`;
      const first = a.initialMessage as Record<string, unknown> | undefined;
      const c: Stored = { id, title: a.title as string, type: a.conversationType as string, createdAt: Date.now(), updatedAt: Date.now(), totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: first ? [{ ...first, id: `msg-${ids++}`, conversationId: id }] : [] };
      conversations.set(id, c);
      return { reply: c };
    }
    case "add_message": {
      const c = conversations.get(a.conversationId as string);
      if (!c) return { error: "Conversation not found" };
      const m = { ...(a.message as Record<string, unknown>), id: `msg-${ids++}`, conversationId: c.id };
      c.messages.push(m);
      return { reply: m };
    }
    case "rename_conversation":
      conversations.get(a.id as string)!.title = a.newTitle as string;
      return { reply: null };
    case "stream_chat":
    case "stream_claude_chat":
      // The command settles when the test ends the stream, as the back end's does.
      return new Promise((ok) => {
        streams.push({ command, label, messages: a.messages as Stream["messages"], model: a.model as string | undefined, finish: () => ok({ reply: null }) });
        streamStarted?.();
      });
    case "get_listen_context":
      return { reply: {} };
    case "get_recent_transcript":
      return { reply: [] };
    case "plugin:window|inner_size":
      return { reply: { width: 600, height: 480 } };
    case "plugin:window|scale_factor":
      return { reply: 1 };
    case "open_input_history_window":
    case "close_input_history_window":
      return { reply: null };
  }
  return undefined;
};

const suite = browserForSuite(backend);

beforeEach(() => {
  conversations = new Map();
  streams = [];
  streamStarted = null;
  ids = 1;
});

async function openAsk(): Promise<Page> {
  const page = await suite.browser.open("input", "#/input");
  await page.evaluate(() => window.__dorvStores.settings.getState().setAppLanguage("en"));
  await page.waitForSelector("[data-testid=chat-input]");
  return page;
}

function nextStream(): Promise<Stream> {
  const seen = streams.length;
  return new Promise((ok) => {
    const check = () => (streams.length > seen ? ok(streams[seen]) : (streamStarted = check));
    check();
  });
}

async function ask(page: Page, question: string): Promise<Stream> {
  const started = nextStream();
  await page.fill("[data-testid=chat-input]", question);
  await page.keyboard.press("Enter");
  return started;
}

const emit = (page: Page, event: string, payload: unknown) => page.evaluate(([e, p]) => window.__dorvTestEmit(e as string, p, "input"), [event, payload] as const);
const status = (page: Page) => page.textContent("[data-testid=ask-status]");
const rows = (page: Page) => page.$$eval("[role=log] [data-from]", (els) => els.map((e) => [e.getAttribute("data-from"), e.textContent?.replace(/ME$/, "") ?? ""]));

describe("the Ask page in chromium", () => {
  it("a streaming reply taller than the window scrolls in the list, following its end, with the input in view", async () => {
    const page = await openAsk();
    await page.setViewportSize({ width: 600, height: 480 });
    const stream = await ask(page, "Tell me everything about heaps");
    for (let i = 1; i <= 60; i++) await emit(page, "text-chat-chunk", `- point ${i} of a long reply\n`);
    await page.waitForFunction(() => document.querySelector("[data-testid=chat-stream]")?.textContent?.includes("point 60"));
    await expect
      .poll(() =>
        page.evaluate(() => {
          const list = document.querySelector<HTMLElement>("[data-testid=chat-messages]")!;
          const input = document.querySelector("[data-testid=chat-input-section]")!.getBoundingClientRect();
          return { scrolls: list.scrollHeight > list.clientHeight + 200, atEnd: list.scrollHeight - list.scrollTop - list.clientHeight <= 48, inputInView: input.bottom <= innerHeight };
        }),
      )
      .toEqual({ scrolls: true, atEnd: true, inputInView: true });
    await emit(page, "text-chat-end", { success: true, usage: null, model: null });
    stream.finish();
    // The reply is kept before the next test's back end starts.
    await expect.poll(() => [...conversations.values()][0]?.messages.length).toBe(2);
    await page.close();
  });

  it("a question streams its answer into the view, and both are stored; a second question extends the conversation", async () => {
    const page = await openAsk();
    const first = await ask(page, "What is a heap?");
    expect(first.command).toBe("stream_chat");
    expect(first.messages).toEqual([{ role: "user", content: "What is a heap?" }]);
    await page.waitForFunction(() => document.querySelector("[data-testid=ask-status]")?.textContent === "Thinking…");

    await emit(page, "text-chat-chunk", "A heap is a **tree** ");
    await page.waitForSelector("[data-testid=chat-stream]");
    expect(await page.textContent("[data-testid=chat-stream]")).toContain("tree");
    expect(await status(page)).toBe("Responding…");
    await emit(page, "text-chat-chunk", "kept in order.");
    await emit(page, "text-chat-end", { success: true, usage: { total_tokens: 12 }, model: "gpt-4o-mini" });
    first.finish();
    await page.waitForFunction(() => !document.querySelector("[data-testid=chat-stream]"));
    expect(await status(page)).toBe("Ready");
    expect(await rows(page)).toEqual([
      ["user", "What is a heap?"],
      ["assistant", expect.stringContaining("kept in order.")],
    ]);

    const second = await ask(page, "And a trie?");
    expect(second.messages.map((m) => m.role)).toEqual(["user", "assistant", "user"]);
    await emit(page, "text-chat-chunk", "A prefix tree.");
    await emit(page, "text-chat-end", { success: true, usage: null, model: null });
    second.finish();
    await page.waitForFunction(() => document.querySelectorAll("[role=log] [data-from]").length === 4);

    const kept = () => [...conversations.values()].map((c) => ({ type: c.type, title: c.title, messages: c.messages.map((m) => [m.role, m.content, m.tokensUsed]) }));
    await expect.poll(kept).toEqual([
      {
        type: "ask",
        title: "What is a heap",
        messages: [
          ["user", "What is a heap?", null],
          ["assistant", "A heap is a **tree** kept in order.", 12],
          ["user", "And a trie?", null],
          ["assistant", "A prefix tree.", null],
        ],
      },
    ]);
    await page.close();
  });

  it("a pick in the history window reopens that conversation in the Ask window, and the next question extends it", async () => {
    conversations.set("old", {
      id: "old",
      title: "Graphs",
      type: "ask",
      createdAt: 1,
      updatedAt: 1,
      totalTokens: 0,
      noteIds: null,
      tags: null,
      pinned: false,
      messages: [
        { id: "o1", conversationId: "old", role: "user", content: "What is BFS?", timestamp: 1, type: "text", tokensUsed: null, audioUrl: null, imageUrl: null, model: null },
        { id: "o2", conversationId: "old", role: "assistant", content: "Breadth-first search.", timestamp: 2, type: "text", tokensUsed: 5, audioUrl: null, imageUrl: null, model: null },
      ],
    });
    const page = await openAsk();
    await page.click("[data-testid=chat-history]");
    expect(await page.getAttribute("[data-testid=chat-history]", "aria-pressed")).toBe("true");

    const history = await suite.browser.open("inputhistory", "#/inputhistory");
    // What the history page sends its owner when a row is picked: the page's conversation record.
    await history.evaluate(() =>
      window.__dorv.invoke("plugin:event|emit_to", {
        target: "input",
        event: "conversationhistory:selected",
        payload: {
          id: "old",
          title: "Graphs",
          type: "ask",
          createdAt: 1,
          updatedAt: 1,
          messages: [
            { id: "o1", role: "user", content: "What is BFS?", timestamp: 1, type: "text" },
            { id: "o2", role: "assistant", content: "Breadth-first search.", timestamp: 2, type: "text", metadata: { tokensUsed: 5 } },
          ],
          metadata: { totalTokens: 5, pinned: false },
        },
      }),
    );
    await page.waitForFunction(() => document.querySelectorAll("[role=log] [data-from]").length === 2);
    expect(await rows(page)).toEqual([
      ["user", "What is BFS?"],
      ["assistant", expect.stringContaining("Breadth-first search.")],
    ]);
    expect(await page.getAttribute("[data-testid=chat-history]", "aria-pressed")).toBe("false");

    const next = await ask(page, "And DFS?");
    expect(next.messages.map((m) => m.content)).toEqual(["What is BFS?", "Breadth-first search.", "And DFS?"]);
    await emit(page, "text-chat-end", { success: true, usage: null, model: null });
    next.finish();
    await expect.poll(() => conversations.get("old")!.messages.map((m) => m.content)).toEqual(["What is BFS?", "Breadth-first search.", "And DFS?"]);
    expect(conversations.size).toBe(1);
    await history.close();
    await page.close();
  });

  it("the model menu works by keyboard alone and gives the focus back; the next question goes to Claude", async () => {
    const page = await openAsk();
    await page.focus("[data-testid=chat-input]");
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.getAttribute("role") ?? "");
    // The box, then (the send button is off while the box is empty) the toolbar's tools in order.
    for (const tool of ["chat-listen-context", "chat-history", "model-selector-ask"]) {
      await page.keyboard.press("Tab");
      expect(await focused()).toBe(tool);
    }
    // The menu takes keys and outside presses once it holds the focus, which it takes after it mounts.
    const menuReady = () => expect.poll(() => page.evaluate(() => !!document.querySelector("[role=menu]")?.contains(document.activeElement))).toBe(true);
    await page.keyboard.press("Enter");
    await page.waitForSelector("[role=menu]");
    expect(await page.$$eval("[role=menuitemradio]", (els) => els.map((e) => e.textContent))).toEqual(["GPTGPT", "Claude FastHaiku 4.5", "Claude AdvancedSonnet 5"]);
    await menuReady();
    await page.keyboard.press("End");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Claude AdvancedSonnet 5");
    await page.keyboard.press("ArrowUp");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Claude FastHaiku 4.5");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[role=menu]", { state: "detached" });
    await expect.poll(focused).toBe("model-selector-ask");
    expect(await page.textContent("[data-testid=model-selector-ask]")).toBe("Claude Fast");
    expect(await page.evaluate(() => window.__dorvStores.settings.getState().askModelChoice)).toBe("claude-fast");

    // Escape and a press outside close it without a pick.
    await page.keyboard.press("Enter");
    await menuReady();
    await page.keyboard.press("Escape");
    await page.waitForSelector("[role=menu]", { state: "detached" });
    await expect.poll(focused).toBe("model-selector-ask");
    await page.keyboard.press("Enter");
    await menuReady();
    // A point beside the placed menu, never on it.
    const menu = (await page.locator("[role=menu]").boundingBox())!;
    await page.mouse.click(menu.x + 5, menu.y > 20 ? menu.y - 10 : menu.y + menu.height + 10);
    await page.waitForSelector("[role=menu]", { state: "detached" });
    expect(await page.textContent("[data-testid=model-selector-ask]")).toBe("Claude Fast");

    const q = await ask(page, "Hi");
    expect([q.command, q.model]).toEqual(["stream_claude_chat", "claude-haiku-4-5-20251001"]);
    await emit(page, "text-chat-end", { success: true, usage: null, model: "claude-haiku-4-5-20251001", provider: "anthropic" });
    q.finish();
    await page.close();
  });

  it("a tooltip opens on hover, placed by its tool; the menu opens right to left in Persian", async () => {
    const page = await openAsk();
    const tool = await page.$("[data-testid=chat-history]");
    await tool!.hover();
    await page.waitForSelector("[role=tooltip]", { state: "visible" });
    expect(await page.textContent("[role=tooltip]")).toBe("Open sidebar");
    const [tip, anchor] = await Promise.all([page.$eval("[role=tooltip]", (e) => e.getBoundingClientRect().toJSON()), tool!.boundingBox()]);
    // Above its tool, unless there is no room, and never off the window.
    expect(tip.bottom <= anchor!.y || tip.top >= anchor!.y + anchor!.height).toBe(true);
    expect(tip.left).toBeGreaterThanOrEqual(0);
    await page.mouse.move(5, 5);
    await page.waitForSelector("[role=tooltip]", { state: "detached" });

    await page.evaluate(() => window.__dorvStores.settings.getState().setAppLanguage("fa"));
    await page.waitForFunction(() => document.documentElement.dir === "rtl");
    await page.click("[data-testid=model-selector-ask]");
    await page.waitForSelector("[role=menu]");
    expect(await page.getAttribute("[role=menu]", "dir")).toBe("rtl");
    await page.keyboard.press("Escape");
    await page.close();
  });
});
