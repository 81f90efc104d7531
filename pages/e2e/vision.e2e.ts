import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite, type TestBackend } from "./browser";

type Stream = { command: string; args: Record<string, unknown>; finish: () => void };

declare const window: Window & {
  __dorvTestEmit: (event: string, payload: unknown, target: string | null) => void;
  __dorvStores: { settings: { getState(): Record<string, unknown> & { setAppLanguage(v: string): void } } };
};

const IMAGE = "data:image/png;base64,iVBORw0KGgo=";
let streams: Stream[];
let captures: number;
let streamStarted: (() => void) | null;

const backend: TestBackend = async (label, command, a) => {
  if (label !== "context") return undefined;
  switch (command) {
    case "get_conversations":
      return { reply: [] };
    case "create_conversation":
      return { reply: { id: "v1", title: a.title, type: a.conversationType, createdAt: 1, updatedAt: 1, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] } };
    case "add_message":
      return { reply: { ...(a.message as object), id: "m", conversationId: a.conversationId } };
    case "get_permissions_status":
      return { reply: { screen: "granted", accessibility: "granted", platform: "macos" } };
    case "capture_screen":
      captures++;
      return { reply: IMAGE };
    case "get_auth_state":
      return { reply: { isAuthenticated: true, token: "tok" } };
    case "update_listen_context":
      return { reply: null };
    case "plugin:window|is_visible":
      return { reply: true };
    case "plugin:window|inner_size":
      return { reply: { width: 600, height: 480 } };
    case "plugin:window|scale_factor":
      return { reply: 1 };
    case "stream_vision_chat":
    case "stream_chat":
    case "stream_claude_chat":
      return new Promise((ok) => {
        streams.push({ command, args: a, finish: () => ok({ reply: null }) });
        streamStarted?.();
      });
  }
  return undefined;
};

const suite = browserForSuite(backend);
beforeEach(() => {
  streams = [];
  captures = 0;
  streamStarted = null;
});

function nextStream(): Promise<Stream> {
  const seen = streams.length;
  return new Promise((ok) => {
    const check = () => (streams.length > seen ? ok(streams[seen]) : (streamStarted = check));
    check();
  });
}
const emit = (page: Page, event: string, payload: unknown) => page.evaluate(([e, p]) => window.__dorvTestEmit(e as string, p, "context"), [event, payload] as const);
const kept = (page: Page) => page.evaluate(() => localStorage.getItem("vision-last-response"));

describe("the Vision page in chromium", () => {
  it("a capture streams its analysis, a follow-up streams its answer, hiding clears the kept analysis and a reload brings it back without a new one", async () => {
    const analysis = nextStream();
    const page = await suite.browser.open("context", "#/context");
    await page.evaluate(() => window.__dorvStores.settings.getState().setAppLanguage("en"));
    const vision = await analysis;
    expect(vision.command).toBe("stream_vision_chat");
    expect(vision.args).toMatchObject({ imageData: IMAGE, token: "tok" });
    await emit(page, "text-chat-chunk", "A code **editor** with a test file.");
    await emit(page, "text-chat-end", { success: true });
    vision.finish();
    await page.waitForFunction(() => document.querySelector("[data-testid=vision-status]")?.textContent === "Ready");
    await page.waitForFunction(() => localStorage.getItem("vision-last-response") === "A code **editor** with a test file.");
    expect(await page.textContent("[role=log]")).toContain("A code editor with a test file.");

    const followUp = nextStream();
    await page.fill("[data-testid=chat-input]", "Which language?");
    await page.keyboard.press("Enter");
    const chat = await followUp;
    expect(chat.args).toMatchObject({ feature: "vision", messages: [{ role: "assistant", content: "A code **editor** with a test file." }, { role: "user", content: "Which language?" }] });
    await emit(page, "text-chat-chunk", "TypeScript.");
    await emit(page, "text-chat-end", { success: true });
    chat.finish();
    await page.waitForFunction(() => document.querySelector("[role=log]")?.textContent?.includes("TypeScript."));

    // A reload while shown: the analysis comes back and no capture starts.
    // The page's clock is driven by the test, so the first-load delay passes without a wait on time.
    const before = captures;
    await page.clock.install();
    await page.reload();
    await page.waitForSelector("[data-testid=view-context]");
    await page.waitForFunction(() => document.querySelector("[role=log]")?.textContent?.includes("A code editor"));
    await page.clock.runFor(2_000);
    expect(captures).toBe(before);
    expect(await kept(page)).toBe("A code **editor** with a test file.");

    await emit(page, "window-visibility-changed", { window: "context", visible: false });
    await page.waitForFunction(() => localStorage.getItem("vision-last-response") === null);
    expect(await kept(page)).toBeNull();
    await page.close();
  });

  it("in auto mode a hidden and shown window analyses once more, the mode changes by pointer, and in on-question mode showing it starts none", async () => {
    // The page's clock is the test's from the first script on, so the 5 s gap passes without a wait.
    const page = await suite.browser.context.newPage();
    await page.addInitScript(() => localStorage.setItem("dorv_vision_analyze_mode", "auto"));
    await page.clock.install();
    const first = nextStream();
    await page.goto(`${suite.server.url}/?label=context#/context`);
    await page.waitForSelector("[data-testid=view-context]");
    await page.evaluate(() => window.__dorvStores.settings.getState().setAppLanguage("en"));
    const answer = async (stream: Stream, text: string) => {
      await emit(page, "text-chat-chunk", text);
      await emit(page, "text-chat-end", { success: true });
      stream.finish();
      await page.waitForFunction((t) => document.querySelector("[role=log]")?.textContent?.includes(t) && document.querySelector("[data-testid=vision-status]")?.textContent === "Ready", text);
    };
    const shownAgain = async () => {
      await emit(page, "window-visibility-changed", { window: "context", visible: false });
      await page.waitForFunction(() => localStorage.getItem("vision-last-response") === null);
      await emit(page, "window-visibility-changed", { window: "context", visible: true });
    };

    // Nothing on screen in auto mode: the page analyses at once, and the first-load one is refused.
    await answer(await first, "A terminal.");
    await page.clock.runFor(2_000);
    expect(captures).toBe(1);

    const second = nextStream();
    await shownAgain();
    await page.clock.runFor(5_000);
    await answer(await second, "A browser.");
    await page.clock.runFor(20_000);
    expect(captures).toBe(2);

    // A real pointer opens the choice and picks the other mode, which is kept.
    await page.click("[data-testid=vision-mode]");
    await page.waitForSelector("[data-testid=vision-mode-menu]");
    expect(await page.$$eval("[data-testid=vision-mode-menu] [role=option]", (os) => os.map((o) => o.dataset.state))).toEqual(["checked", "unchecked"]);
    await page.click("[data-testid=vision-mode-on-question]");
    await page.waitForSelector("[data-testid=vision-mode-menu]", { state: "detached" });
    expect(await page.textContent("[data-testid=vision-mode]")).toBe("On question");
    expect(await page.evaluate(() => localStorage.getItem("dorv_vision_analyze_mode"))).toBe("on-question");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("vision-mode");

    // On question: hidden and shown, the window keeps the analysis as the chat's first message and starts nothing.
    await shownAgain();
    await page.clock.runFor(20_000);
    expect(captures).toBe(2);
    expect(await page.textContent("[role=log]")).toContain("A browser.");
    await page.close();
  });
});
