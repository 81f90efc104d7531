// Real-browser harness: Debian's chromium driven by playwright-core, the built pages served from
// 127.0.0.1, and a stand-in for the shell's bridge that routes events between the open pages.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { contentSecurityPolicy } from "../build-settings";
import { listenerHears } from "../src/bridge/eventRouting";

const dist = resolve(__dirname, "../dist");
const types: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
};

// The back end's policy, from the same build settings, so the build is known to run under it.
const policy = contentSecurityPolicy();

export interface ServeOptions {
  // Off for a test that shows what the pages do on their own, without the policy's help.
  contentSecurityPolicy?: boolean;
}

// Serves the page build like the back end does: a path that is not a file gets index.html.
export async function servePages(options: ServeOptions = {}): Promise<{ url: string; close: () => Promise<void> }> {
  const headers = (type: string): Record<string, string> => (options.contentSecurityPolicy === false ? { "Content-Type": type } : { "Content-Type": type, "Content-Security-Policy": policy });
  const server: Server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(dist, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(dist)) throw new Error("outside");
      const body = await readFile(file);
      res.writeHead(200, headers(types[extname(file)] ?? "application/octet-stream"));
      res.end(body);
    } catch {
      res.writeHead(200, headers(types[".html"]));
      res.end(await readFile(join(dist, "index.html")));
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no port");
  return { url: `http://127.0.0.1:${address.port}`, close: () => new Promise((ok) => server.close(() => ok())) };
}

// Runs in every page before its scripts: the bridge of the window named by ?label=. It routes with
// the mock bridge's rule, whose source is put in front of it.
declare const routeRule: typeof listenerHears;
function fakeBridge() {
  const label = new URLSearchParams(location.search).get("label") ?? "main";
  const handlers = new Map<number, (payload: unknown, event: string) => void>();
  const listeners: Array<{ id: number; event: string; target: string | null }> = [];
  const wire = new BroadcastChannel("test-bridge");
  let next = 1;
  const deliver = (m: { event: string; payload: unknown; target: string | null }) => {
    for (const l of listeners) {
      if (l.event !== m.event) continue;
      if (routeRule(l.target, m.target)) handlers.get(l.id)?.(m.payload, m.event);
    }
  };
  wire.onmessage = (e) => deliver(e.data);
  const send = (m: { event: string; payload: unknown; target: string | null }) => {
    wire.postMessage(m);
    deliver(m);
  };
  const answers: Record<string, unknown> = {
    get_version: "1.1.2",
    get_platform: "linux",
    save_settings: null,
    has_notch: false,
    register_app_shortcut: null,
    get_auth_state: { isAuthenticated: true, token: "t" },
    "plugin:window|current_monitor": { name: "screen", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 },
    "plugin:window|primary_monitor": { name: "screen", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 },
    open_auth_window: null,
    close_auth_window: null,
    open_permissions_window: null,
    close_permissions_window: null,
    close_update_window: null,
    cleanup_old_notes: 0,
    get_notes: [],
    get_note: null,
    get_conversations: [],
    "plugin:window|hide": null,
    "plugin:window|show": null,
    "plugin:window|center": null,
    "plugin:window|set_size": null,
    "plugin:window|is_visible": true,
    "plugin:window|inner_size": { width: 600, height: 400 },
    "plugin:window|outer_size": { width: 600, height: 400 },
    "plugin:window|outer_position": { x: 0, y: 0 },
    "plugin:window|scale_factor": 1,
    open_listen_window: null,
    open_listen_rail_window: null,
    close_listen_window: null,
    open_context_window: null,
    close_context_window: null,
    open_input_window: null,
    close_input_window: null,
    open_help_window: null,
    open_external: null,
    hud_drag_start: null,
    hud_drag_move: null,
    hud_drag_end: null,
  };
  // A user who saw the tutorial, with a microphone, whose update check finds nothing: the main
  // window's onboarding ends on the bar. Only the main window asks; other pages keep their own answers.
  if (label === "main")
    Object.assign(answers, {
      get_settings: { hasSeenTutorial: true },
      get_permissions_status: { screen: "granted", accessibility: "granted", platform: "linux" },
      get_microphone_status: "granted",
    });
  (window as unknown as { __dorvCalls: unknown[] }).__dorvCalls = [];
  // A test may play the back end's part: it answers what the table does not, and sends events.
  const host = window as unknown as {
    __dorvTestBackend?: (label: string, command: string, args: unknown) => Promise<{ handled: boolean; reply?: unknown; error?: string }>;
    __dorvTestEmit: (event: string, payload: unknown, target: string | null) => void;
  };
  host.__dorvTestEmit = (event, payload, target) => send({ event, payload, target });
  Object.defineProperty(window, "__dorv", {
    value: Object.freeze({
      label,
      testHooks: true,
      async invoke(command: string, a: Record<string, unknown>) {
        (window as unknown as { __dorvCalls: unknown[] }).__dorvCalls.push({ command, args: a });
        switch (command) {
          case "plugin:event|listen":
            listeners.push({ id: a.handler as number, event: a.event as string, target: (a.target as string | null) ?? null });
            return null;
          case "plugin:event|unlisten": {
            const i = listeners.findIndex((l) => l.id === a.handler);
            if (i >= 0) listeners.splice(i, 1);
            return null;
          }
          case "plugin:event|emit":
            send({ event: a.event as string, payload: a.payload ?? null, target: null });
            return null;
          case "plugin:event|emit_to":
            send({ event: a.event as string, payload: a.payload ?? null, target: a.target as string });
            return null;
          case "plugin:window|set_size":
            // The window takes the size at once (scale 1), as a settled shell window reports it.
            answers["plugin:window|inner_size"] = { width: a.width, height: a.height };
            answers["plugin:window|outer_size"] = { width: a.width, height: a.height };
            return null;
          case "plugin:window|set_position":
            answers["plugin:window|outer_position"] = { x: a.x, y: a.y };
            return null;
        }
        // A page's own answers, set by its test before the page's scripts run; `{ fail: text }` rejects with that text.
        const extra = (window as unknown as { __dorvAnswers?: Record<string, unknown> }).__dorvAnswers ?? {};
        if (command in extra) {
          const answer = extra[command] as { fail?: string } | null;
          if (answer && typeof answer === "object" && typeof answer.fail === "string") throw answer.fail;
          return extra[command];
        }
        if (host.__dorvTestBackend) {
          const answer = await host.__dorvTestBackend(label, command, a);
          if (answer.error !== undefined) throw answer.error;
          if (answer.handled) return answer.reply ?? null;
        }
        if (command === "open_update_window") {
          // The hidden update page's part: its check found nothing, told once the main window listens.
          const tell = () => (listeners.some((l) => l.event === "update:onboarding-complete") ? send({ event: "update:onboarding-complete", payload: null, target: "main" }) : setTimeout(tell, 5));
          setTimeout(tell);
          return null;
        }
        if (command in answers) return answers[command];
        throw `Command ${command} not found`;
      },
      registerHandler(fn: (payload: unknown, event: string) => void) {
        const id = next++;
        handlers.set(id, fn);
        return id;
      },
      unregisterHandler(id: number) {
        handlers.delete(id);
      },
    }),
  });
}

// The back end's part in a test: an answer for a command from a window, or nothing to leave it to
// the bridge's table.
export type TestBackend = (label: string, command: string, args: Record<string, unknown>) => Promise<{ reply: unknown } | { error: string } | undefined> | { reply: unknown } | { error: string } | undefined;

export interface Browser {
  context: BrowserContext;
  // `answers` adds or replaces command answers for this page alone.
  open(label: string, hash?: string, answers?: Record<string, unknown>): Promise<Page>;
  close(): Promise<void>;
}

export async function startBrowser(baseUrl: string, backend?: TestBackend): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), "pages-e2e-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  context.setDefaultTimeout(10_000);
  if (backend)
    await context.exposeFunction("__dorvTestBackend", async (label: string, command: string, args: Record<string, unknown>) => {
      const answer = await backend(label, command, args ?? {});
      if (!answer) return { handled: false };
      return "error" in answer ? { handled: true, error: answer.error } : { handled: true, reply: answer.reply };
    });
  await context.addInitScript({ content: `const routeRule = ${listenerHears.toString()};\n(${fakeBridge.toString()})();` });
  return {
    context,
    async open(label, hash = "", answers) {
      const page = await context.newPage();
      if (answers) await page.addInitScript({ content: `window.__dorvAnswers = ${JSON.stringify(answers)};` });
      await page.goto(`${baseUrl}/?label=${encodeURIComponent(label)}${hash}`);
      // The page is ready once it rendered with its stores exposed.
      await page.waitForSelector("main[data-language]");
      return page;
    },
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// The pages served and one browser for a whole test file, started before its tests and closed after.
export function browserForSuite(backend?: TestBackend, options: ServeOptions = {}): { readonly server: { url: string }; readonly browser: Browser } {
  let server: Awaited<ReturnType<typeof servePages>> | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    server = await servePages(options);
    browser = await startBrowser(server.url, backend);
  }, 60_000);
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get server() {
      return server!;
    },
    get browser() {
      return browser!;
    },
  };
}
