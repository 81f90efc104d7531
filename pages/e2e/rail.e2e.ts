import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite, type TestBackend } from "./browser";

// The listen rail beside the Listen page, on the harness's bridge: its window frames come from the
// back end's rectangles, its chat streams are held by the test, and its choices reach the Listen page.
type Call = { command: string; args: Record<string, unknown> };
declare const window: Window & { __dorvCalls: Call[]; __dorvTestEmit: (event: string, payload: unknown, target: string | null) => void };

const rects: Record<string, { x: number; y: number; width: number; height: number }> = {
  compact: { x: 342, y: 385, width: 48, height: 230 },
  transcript: { x: 70, y: 300, width: 320, height: 400 },
  translate: { x: 70, y: 300, width: 320, height: 400 },
  history: { x: 30, y: 300, width: 360, height: 400 },
  context: { x: 400, y: 300, width: 600, height: 420 },
};

let streams: Array<{ messages: Array<{ role: string; content: string }>; finish: () => void }> = [];
let streamStarted: (() => void) | null = null;
const backend: TestBackend = (label, command, a) => {
  if (label !== "listenrail") return undefined;
  switch (command) {
    case "get_listen_rail_target_rect":
      return { reply: rects[a.content as string] ?? null };
    case "stream_chat":
      return new Promise((ok) => {
        streams.push({ messages: a.messages as never, finish: () => ok({ reply: null }) });
        streamStarted?.();
      });
  }
  return undefined;
};

const railAnswers = {
  get_listen_context: { responseStyle: "natural" },
  update_listen_context: null,
  get_resume_status: null,
  get_context_attachments: [],
  get_resume_context: null,
  get_conversations: [],
};
const listenAnswers = {
  get_listen_context: { description: "", screenContext: "" },
  get_microphone_status: "granted",
  set_preferred_language: null,
  update_listen_context: null,
  dock_reflow: null,
  "plugin:window|set_ignore_cursor_events": null,
  "plugin:window|set_focusable": null,
};

const suite = browserForSuite(backend);
let rail: Page;
let listen: Page;

const calls = (page: Page, command: string) => page.evaluate((c) => window.__dorvCalls.filter((x) => x.command === c).map((x) => x.args), command);
const lastFrame = async () => {
  const [size] = (await calls(rail, "plugin:window|set_size")).slice(-1);
  const [position] = (await calls(rail, "plugin:window|set_position")).slice(-1);
  return { ...position, ...size };
};
const settled = (content: string) => rail.waitForFunction((c) => {
  const v = document.querySelector<HTMLElement>('[data-testid="view-listenrail"]')!;
  return v.dataset.content === c && (c === "none" ? v.dataset.shown === "none" : v.dataset.visible === "true");
}, content);
const emit = (event: string, payload: unknown, target: string | null) => rail.evaluate(({ event, payload, target }) => window.__dorvTestEmit(event, payload, target), { event, payload, target });

beforeAll(async () => {
  listen = await suite.browser.open("listen", "#/listen", listenAnswers);
  rail = await suite.browser.open("listenrail", "#/listenrail", railAnswers);
  await rail.waitForSelector('[data-testid="rail-button-listen"]');
  await listen.waitForSelector('[data-testid="listen-start"]');
}, 60_000);

describe("the listen rail in chromium", () => {
  it("opens and closes each panel, its window ending on the back end's frame each time", async () => {
    for (const [content, panel] of [
      ["transcript", "rail-transcript"],
      ["history", "rail-history"],
      ["translate", "rail-translate"],
      ["context", "rail-context"],
    ]) {
      await rail.click(`[data-testid="rail-button-${content}"]`);
      await settled(content);
      await rail.waitForSelector(`[data-testid="${panel}"]`);
      expect(await lastFrame()).toEqual(rects[content]);
      await rail.click(`[data-testid="rail-button-${content}"]`);
      await settled("none");
      expect(await rail.locator(`[data-testid="${panel}"]`).count()).toBe(0);
      expect(await lastFrame()).toEqual(rects.compact);
    }
    // The context panel made the Listen window let the pointer through, then take it again.
    await listen.waitForFunction(() => window.__dorvCalls.filter((c) => c.command === "plugin:window|set_ignore_cursor_events").length === 2);
    expect(await calls(listen, "plugin:window|set_ignore_cursor_events")).toEqual([{ ignore: true }, { ignore: false }]);
  });

  it("a scripted ready reply in a json fence offers Apply, which sends the context", async () => {
    await rail.click('[data-testid="rail-button-context"]');
    await settled("context");
    await rail.fill('[data-testid="chat-input"]', "Senior engineer interview at Acme tomorrow");
    const started = new Promise<void>((ok) => (streamStarted = ok));
    await rail.click('[data-testid="chat-send"]');
    await started;
    const [stream] = streams;
    expect(stream.messages.map((m) => m.role)).toEqual(["system", "assistant", "user"]);
    const reply = "```json\n" + JSON.stringify({ message: "I'm ready to help you prepare for this interview.", status: "ready", choices: [], context: "Senior engineer interview at Acme." }) + "\n```";
    for (const piece of [reply.slice(0, 30), reply.slice(30)]) await emit("text-chat-chunk", piece, "listenrail");
    await emit("text-chat-end", { success: true, usage: null, model: null }, "listenrail");
    stream.finish();
    await rail.waitForSelector('[data-testid="rail-apply"]');
    const last = rail.locator('[data-testid="chat-messages"] [data-from="assistant"]').last();
    expect(await last.innerText()).toMatch(/Senior engineer interview at Acme\.\s+I'm ready to help you prepare for this interview\./);
    await rail.click('[data-testid="rail-apply"]');
    await rail.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "update_listen_context" && "description" in (c.args.context as object)));
    expect((await calls(rail, "update_listen_context")).slice(-1)).toEqual([{ context: { description: "Senior engineer interview at Acme." } }]);
    await rail.waitForSelector('[data-testid="toast"][data-type="success"]');
    await rail.click('[data-testid="rail-button-context"]');
    await settled("none");
  });

  it("a translate choice reaches the Listen page", async () => {
    await rail.click('[data-testid="rail-button-translate"]');
    await settled("translate");
    await rail.click('[data-testid="rail-language-de"]');
    await listen.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "set_preferred_language"));
    expect(await calls(listen, "set_preferred_language")).toEqual([{ language: "de" }]);
    // The Listen page tells the rail where translation stands: the language is marked and can be turned off.
    await rail.waitForSelector('[data-testid="rail-translation-off"]');
    expect(await rail.getAttribute('[data-testid="rail-language-de"]', "aria-pressed")).toBe("true");
  });
});
