import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { servePages, startBrowser, type Browser } from "./browser";

// A live session scripted on the harness's bridge: the back end's events are sent from a page of
// their own, as the shell would send them, and the Listen and transcript pages show what they heard.
type Call = { command: string; args: Record<string, unknown> };
type Bridge = { invoke(command: string, args: unknown): Promise<unknown> };
declare const window: Window & { __dorv: Bridge; __dorvCalls: Call[] };

const conversation = { id: "c1", title: "t", type: "listen", createdAt: 0, updatedAt: 0, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] };
const listenAnswers = {
  get_listen_context: { description: "", screenContext: "" },
  get_microphone_status: "granted",
  start_realtime_session: null,
  stop_realtime_session: null,
  set_preferred_language: null,
  update_listen_context: null,
  generate_note_from_transcript: null,
  get_conversations: [],
  create_conversation: conversation,
  add_message: { id: "m1", conversationId: "c1", role: "assistant", content: "", type: "audio", timestamp: 0, tokensUsed: null, audioUrl: null, imageUrl: null, model: null },
  dock_reflow: null,
  "plugin:window|scale_factor": 1,
  "plugin:window|set_ignore_cursor_events": null,
  "plugin:window|set_focusable": null,
};

let server: Awaited<ReturnType<typeof servePages>>;
let browser: Browser;
let listen: Page;
let transcript: Page;
let backend: Page;

const send = (event: string, payload: unknown = null, target: string | null = null) =>
  backend.evaluate(
    ({ event, payload, target }) =>
      target === null ? window.__dorv.invoke("plugin:event|emit", { event, payload }) : window.__dorv.invoke("plugin:event|emit_to", { event, target, payload }),
    { event, payload, target },
  );
const text = (page: Page, testId: string) => page.locator(`[data-testid="${testId}"]`).innerText();
const sent = (page: Page, command: string) => page.evaluate((c) => window.__dorvCalls.filter((x) => x.command === c).map((x) => x.args), command);

beforeAll(async () => {
  server = await servePages();
  browser = await startBrowser(server.url);
  listen = await browser.open("listen", "#/listen", listenAnswers);
  transcript = await browser.open("listentranscript", "#/listentranscript");
  backend = await browser.open("notes");
  await listen.waitForSelector('[data-testid="listen-start"]');
  await transcript.waitForSelector('[data-testid="transcript-empty"]');
  // The pages have subscribed once the rail heard the Listen page's state at load.
  await listen.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "plugin:event|emit_to" && c.args.event === "listen:rail-state"));
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("a live session in chromium", () => {
  it("finals, a promoted question and a streamed answer show in the Listen and transcript pages", async () => {
    expect(await text(listen, "listen-status")).toBe("Ready");
    await listen.click('[data-testid="listen-start"]');
    await listen.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "start_realtime_session"));
    expect(await sent(listen, "start_realtime_session")).toEqual([{ token: "t", audioSource: "mic" }]);
    await send("realtime:connected");
    await listen.waitForSelector('[data-testid="listen-stop"]');
    expect(await text(transcript, "transcript-empty")).toContain("Waiting for transcription...");

    await send("realtime:transcript-final", { text: "So, tell me about yourself.", isFinal: true });
    await send("realtime:transcript-final", { text: "How do you handle <script>conflict</script>?", isFinal: true });
    await transcript.waitForSelector('[data-testid="transcript-bubble"]');
    // With the microphone, consecutive segments make one bubble; markup stays text.
    expect(await transcript.locator('[data-testid="transcript-bubble"] p').allInnerTexts()).toEqual(["So, tell me about yourself. How do you handle <script>conflict</script>?"]);

    await send("realtime:question-promoted", { question: "How do you handle conflict?", priority: 2 });
    await send("realtime:answer-start", { question: "How do you handle conflict?" });
    let answer = "";
    for (const word of ["I", "listen", "first,", "then", "find", "<img src=x onerror=alert(1)>", "common", "ground."]) {
      answer = answer ? `${answer} ${word}` : word;
      await send("realtime:answer-chunk", { accumulated: answer, question: "How do you handle conflict?" });
    }
    // Markup in the answer is dropped, never made into elements.
    const shown = "I listen first, then find  common ground.";
    await listen.waitForFunction((a) => document.querySelector('[data-testid="view-listen"]')!.textContent!.includes(a), shown);
    expect(await text(listen, "listen-status")).toBe("Dorv responding...");
    await send("realtime:answer-end", { answer, question: "How do you handle conflict?" });
    await listen.waitForFunction(() => document.querySelector('[data-testid="listen-status"]')!.textContent === "Dorv listening...");
    const view = await text(listen, "view-listen");
    expect(view).toContain("How do you handle conflict?");
    expect(view).toMatch(/I listen first, then find\s+common ground\./);
    expect(await listen.locator('[data-testid="view-listen"] img').count()).toBe(0);
    // The answered question went into the session's listen conversation.
    await listen.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "add_message"));
    expect((await sent(listen, "create_conversation"))[0]).toMatchObject({ conversationType: "listen", initialMessage: { role: "user", content: "How do you handle conflict?", type: "audio" } });
  });

  it("a translate action from another page brings two columns and the wide window", async () => {
    await send("listenrail:translate-action", { type: "select", language: "en" }, "listen");
    await listen.waitForSelector("text=Translation - English");
    expect(await text(listen, "view-listen")).toMatch(/original/i);
    await listen.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "plugin:window|set_size" && c.args.width === 880));
    expect(await sent(listen, "set_preferred_language")).toEqual([{ language: "en" }]);
  });

  it("with translation on, a long answer scrolls in each column under its title, and the bar stays in view", async () => {
    await listen.setViewportSize({ width: 880, height: 480 });
    const items = (word: string) => Array.from({ length: 30 }, (_, i) => `- ${word} ${i + 1}, a point long enough to take a line of its own`).join("\n");
    const answer = `[ORIGINAL_QUESTION]\nWhy Redis?\n[ORIGINAL_ANSWER]\n${items("Point")}\n[TRANSLATED_QUESTION]\nPourquoi Redis ?\n[TRANSLATED_ANSWER]\n${items("Point traduit")}`;
    await send("realtime:answer-start", { question: "Why Redis?" });
    for (let at = 200; at < answer.length; at += 200) await send("realtime:answer-chunk", { accumulated: answer.slice(0, at), question: "Why Redis?" });
    await send("realtime:answer-chunk", { accumulated: answer, question: "Why Redis?" });
    await listen.waitForFunction(() => document.querySelector('[data-testid="answer-translated"]')!.textContent!.includes("Point traduit 30"));
    const layout = await listen.evaluate(async () => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const columns = [...document.querySelectorAll<HTMLElement>(".answer-column")].map((column) => {
        const body = column.querySelector<HTMLElement>(".answer-column-body")!;
        return {
          scrolls: body.scrollHeight > body.clientHeight + 100,
          atEnd: body.scrollHeight - body.scrollTop - body.clientHeight <= 1,
          titleInView: column.querySelector(".answer-column-title")!.getBoundingClientRect().top >= 0,
        };
      });
      const stop = document.querySelector('[data-testid="listen-stop"]')!.getBoundingClientRect();
      return { columns, stopInView: stop.top >= 0 && stop.bottom <= innerHeight };
    });
    const column = { scrolls: true, atEnd: true, titleInView: true };
    expect(layout).toEqual({ columns: [column, column], stopInView: true });
    await send("realtime:answer-end", { answer, question: "Why Redis?" });
  });

  it("Stop ends the session and asks for the note with the transcript", async () => {
    await listen.click('[data-testid="listen-stop"]');
    await send("realtime:disconnected");
    await listen.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "generate_note_from_transcript"));
    const [request] = await sent(listen, "generate_note_from_transcript");
    expect(request).toMatchObject({ transcript: "USER: So, tell me about yourself.\nUSER: How do you handle <script>conflict</script>?", token: "t" });
    expect(typeof request.sessionStartedAt).toBe("number");
    await listen.waitForSelector('[data-testid="listen-start"]');
  });
});
