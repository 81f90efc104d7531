// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { subscribe } from "../../api/core";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { CALL_KEY_PREFIX, LAST_RESPONSE_KEY, LOCK_KEY, MODE_KEY, readMode, TICKET_KEY, VisionAnalysis, visionAnalysisPrompt, VisionTicket, type VisionStorage } from "./visionAnalysis";

const events = vi.hoisted(() => [] as Array<[string, Record<string, unknown>]>);
vi.mock("../../lib/analytics", async (load) => ({
  ...(await load<typeof import("../../lib/analytics")>()),
  trackEvent: (event: string, properties: Record<string, unknown> = {}) => void events.push([event, properties]),
}));

const IMAGE = "data:image/png;base64,iVBORw0KGgo=";
let backend: MockBackend;

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en" });
  events.length = 0;
  backend = new MockBackend();
  backend.install("context");
  backend
    .reply("get_auth_state", { isAuthenticated: true, token: "tok" })
    .reply("get_permissions_status", { screen: "granted", accessibility: "granted", platform: "macos" })
    .reply("capture_screen", IMAGE)
    .reply("update_listen_context", null)
    .reply("stream_vision_chat", streamed(["An editor", " with code."], { success: true }));
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function streamed(chunks: string[], end: unknown) {
  return () => {
    for (const c of chunks) backend.emit("text-chat-chunk", c, "context");
    backend.emit("text-chat-end", end, "context");
    return null;
  };
}

function memoryStorage() {
  const log: string[] = [];
  const storage: VisionStorage = {
    generateTitle: async () => "Screen",
    createConversation: async (title, type, first) => (log.push(`create ${type} ${first?.role}:${first?.content.slice(0, 12)}`), { id: "v1", title, type } as never),
    addMessage: async (id, m) => (log.push(`add ${id} ${m.role}:${m.content.slice(0, 12)} ${m.type}`), { ...m, id: "m" }),
  };
  return { storage, log };
}

async function analysed(setup?: (a: VisionAnalysis) => void) {
  const { storage, log } = memoryStorage();
  const warnings: string[] = [];
  const a = new VisionAnalysis(() => storage, (m) => warnings.push(m));
  setup?.(a);
  const stop = a.start(subscribe);
  await vi.waitFor(() => expect(backend.listenerCount("text-chat-end")).toBe(1));
  await a.handleAutoCaptureAndAnalyze();
  await vi.waitFor(() => undefined);
  await new Promise((r) => setTimeout(r, 0));
  stop();
  return { a, log, warnings };
}

describe("the single-flight ticket", () => {
  const cases: Array<{ name: string; ticket?: string; lock?: string; busy?: boolean; running?: boolean; free: boolean }> = [
    { name: "nothing stored", free: true },
    { name: "a free ticket, lock 6 s ago", ticket: "COMPLETED", lock: "-6000", free: true },
    { name: "a free ticket, lock 4 s ago (the 5 s gap)", ticket: "COMPLETED", lock: "-4000", free: false },
    { name: "a held ticket, lock 10 s ago", ticket: "abc-1", lock: "-10000", free: false },
    { name: "a held ticket left by a reload, lock 15 s ago", ticket: "abc-1", lock: "-15000", free: true },
    { name: "a held ticket with a lock that does not parse", ticket: "abc-1", lock: "soon", free: true },
    { name: "a lock time that does not parse", ticket: "COMPLETED", lock: "12abc", free: true },
    { name: "capturing or analysing", busy: true, free: false },
    { name: "this page already starting one", running: true, free: false },
  ];
  it.each(cases)("$name → free: $free", ({ ticket, lock, busy, running, free }) => {
    const now = 1_000_000;
    if (ticket !== undefined) sessionStorage.setItem(TICKET_KEY, ticket);
    if (lock !== undefined) sessionStorage.setItem(LOCK_KEY, /^-\d+$/.test(lock) ? String(now + Number(lock)) : lock);
    const t = new VisionTicket(() => now, () => undefined);
    t.running = running ?? false;
    const got = t.acquire(busy ?? false);
    expect(got !== null).toBe(free);
    if (free) {
      expect(got).toMatch(/^[0-9a-z]+-1000000$/);
      expect(sessionStorage.getItem(TICKET_KEY)).toBe(got);
      expect(sessionStorage.getItem(LOCK_KEY)).toBe("1000000");
    }
  });

  it("frees itself 15 s after a start, unless a later ticket replaced it", () => {
    vi.useFakeTimers({ now: 50_000 });
    const t = new VisionTicket();
    const first = t.acquire(false)!;
    expect(t.acquire(false)).toBeNull();
    vi.advanceTimersByTime(14_999);
    expect(sessionStorage.getItem(TICKET_KEY)).toBe(first);
    vi.advanceTimersByTime(1);
    expect(sessionStorage.getItem(TICKET_KEY)).toBe("COMPLETED");
    expect(t.running).toBe(false);
    const second = t.acquire(false)!;
    t.release(first);
    expect(sessionStorage.getItem(TICKET_KEY)).toBe(second);
  });
});

describe("the analysis", () => {
  it("captures, streams, gives the screen context and keeps prompt and analysis in one vision conversation", async () => {
    const { a, log, warnings } = await analysed();
    expect(a.state).toMatchObject({ chatResponse: "An editor with code.", chatResponseIsError: false, isCapturing: false, isAnalyzing: false, visionConversationId: "v1" });
    expect(backend.callsOf("stream_vision_chat")).toEqual([{ prompt: visionAnalysisPrompt, imageData: IMAGE, token: "tok" }]);
    expect(backend.callsOf("stream_vision_chat")[0]).not.toHaveProperty("maxTokens");
    expect(backend.callsOf("update_listen_context")).toEqual([{ context: { screenContext: "An editor with code." } }]);
    expect(log).toEqual(["create vision user:Analyze the ", "add v1 assistant:An editor wi vision"]);
    expect(warnings).toEqual([]);
    expect(events.map((e) => e[0])).toEqual(["vision.capture_analyze_started", "vision.analysis_completed"]);
    expect(events[1][1]).toEqual({ reason: "complete", responseLength: 20 });
    const calls = Object.keys(sessionStorage).filter((k) => k.startsWith(CALL_KEY_PREFIX));
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatch(/^api-call-vision-[0-9a-z]{7}-\d+$/);
    expect(sessionStorage.getItem(calls[0])).toBe("COMPLETED");
    expect(sessionStorage.getItem(TICKET_KEY)).toBe("COMPLETED");
  });

  it("gives the live session only the first 1,000 characters, and extends the conversation already open", async () => {
    backend.reply("stream_vision_chat", streamed(["x".repeat(999), "é🙂", "tail"], { success: true }));
    const { log } = await analysed((a) => a.setVisionConversationId("old"));
    const [{ context }] = backend.callsOf("update_listen_context") as Array<{ context: { screenContext: string } }>;
    expect(Array.from(context.screenContext)).toHaveLength(1000);
    expect(context.screenContext.endsWith("xé")).toBe(true);
    expect(log.map((l) => l.split(" ").slice(0, 3).join(" "))).toEqual(["add old user:Analyze", "add old assistant:xxxxxxxxxxxx"]);
  });

  it("without screen permission: one warning toast, no capture, no conversation", async () => {
    backend.reply("get_permissions_status", { screen: "denied" });
    const { a, log, warnings } = await analysed();
    expect(warnings).toEqual(["Screen recording access is required. Enable Dorv in System Settings > Privacy & Security > Screen Recording, then retry."]);
    expect(backend.callsOf("capture_screen")).toEqual([]);
    expect(log).toEqual([]);
    expect(a.state).toMatchObject({ chatResponse: "", isCapturing: false, isAnalyzing: false });
    expect(events).toEqual([["vision.analysis_failed", { stage: "permission" }]]);
    expect(sessionStorage.getItem(TICKET_KEY)).toBe("COMPLETED");
  });

  it("without screen permission, automatic attempts warn once a showing; one the user asks for always warns", async () => {
    backend.reply("get_permissions_status", { screen: "denied" });
    const { storage } = memoryStorage();
    const warnings: string[] = [];
    // Each attempt after the analyses' pacing gap.
    vi.useFakeTimers({ toFake: ["Date"] });
    const a = new VisionAnalysis(() => storage, (m) => warnings.push(m));
    try {
      const attempt = async (automatic: boolean) => {
        vi.setSystemTime(Date.now() + 120_000);
        await a.handleAutoCaptureAndAnalyze(undefined, automatic);
      };
      for (let i = 0; i < 3; i++) await attempt(true);
      expect(warnings).toHaveLength(1);
      await attempt(false);
      expect(warnings).toHaveLength(2);
      a.clear();
      await attempt(true);
      await attempt(true);
      expect(warnings).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });

  const failures: Array<{ name: string; setup: () => void; shown: string; stage?: string }> = [
    { name: "capture fails", setup: () => backend.fail("capture_screen", "No main display"), shown: "An error occurred while analyzing the screen.", stage: "capture_or_stream" },
    { name: "capture refused by the system", setup: () => backend.fail("capture_screen", "Screen capture not allowed"), shown: "Screen access denied. Check permissions then retry.", stage: "capture_or_stream" },
    { name: "capture is not an image", setup: () => backend.reply("capture_screen", "<img src=x onerror=alert(1)>"), shown: "An error occurred while analyzing the screen.", stage: "capture_or_stream" },
    { name: "no session token", setup: () => backend.reply("get_auth_state", { isAuthenticated: false, token: null }), shown: "An error occurred while analyzing the screen.", stage: "capture_or_stream" },
    { name: "stream command rejected", setup: () => backend.fail("stream_vision_chat", "error sending request: connection refused"), shown: "", stage: "capture_or_stream" },
    { name: "stream ends with a failure", setup: () => backend.reply("stream_vision_chat", streamed(["Half"], { success: false, error: "boom" })), shown: "An error occurred while analyzing the screen." },
  ];
  it.each(failures)("$name: shown through the vision error text, never kept", async ({ setup, shown, stage }) => {
    setup();
    const { a } = await analysed();
    expect(a.state.isCapturing || a.state.isAnalyzing).toBe(false);
    expect(a.state.chatResponseIsError).toBe(true);
    if (shown) expect(a.state.chatResponse).toBe(shown);
    else expect(a.state.chatResponse).not.toBe("");
    if (stage) expect(events).toContainEqual(["vision.analysis_failed", { stage }]);
    else expect(events).toContainEqual(["vision.analysis_completed", { reason: "error", responseLength: 4 }]);
    expect(localStorage.getItem(LAST_RESPONSE_KEY)).toBeNull();
    expect(sessionStorage.getItem(TICKET_KEY)).toBe("COMPLETED");
  });

  it("a new analysis empties the shown one and removes the kept one; hiding clears both and the conversation", async () => {
    localStorage.setItem(LAST_RESPONSE_KEY, "old");
    let seen = "";
    const { a } = await analysed((x) => {
      x.setChatResponse("old");
      x.store.subscribe((s) => void (s.isCapturing && (seen = `${s.chatResponse}|${localStorage.getItem(LAST_RESPONSE_KEY)}`)));
    });
    expect(seen).toBe("|null");
    localStorage.setItem(LAST_RESPONSE_KEY, a.state.chatResponse);
    a.clear();
    expect(a.state).toMatchObject({ chatResponse: "", visionConversationId: null });
    expect(localStorage.getItem(LAST_RESPONSE_KEY)).toBeNull();
  });

  it("a second request within 5 s does nothing", async () => {
    const { a } = await analysed();
    await a.handleAutoCaptureAndAnalyze();
    expect(backend.callsOf("capture_screen")).toHaveLength(1);
  });
});

describe("the analysis mode", () => {
  it.each([
    ["auto", "auto"],
    ["on-question", "on-question"],
    [null, "on-question"],
    ["AUTO", "on-question"],
    ["", "on-question"],
  ])("stored %j reads %s", (stored, mode) => {
    if (stored !== null) localStorage.setItem(MODE_KEY, stored);
    expect(readMode()).toBe(mode);
  });
});
