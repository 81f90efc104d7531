import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { captureUncaughtErrors, createHttpClient, initAnalytics, sanitizeEvent, setAnalyticsClient, trackEvent, type AnalyticsClient } from "./analytics";

// The version's one source: the CMake project.
const projectVersion = /project\(\s*dorv\s+VERSION\s+([0-9.]+)/.exec(readFileSync(new URL("../../../CMakeLists.txt", import.meta.url), "utf8"))![1];

describe("sanitizeEvent", () => {
  it.each([
    ["an empty name sends nothing", "   ", {}, null],
    ["the name is trimmed and cut to 64", ` ${"x".repeat(70)} `, {}, { event: "x".repeat(64), properties: {} }],
    [
      "values other than null, booleans, numbers and texts are dropped; texts cut to 120",
      "ask.submit",
      { a: null, b: true, c: 3, d: "y".repeat(130), e: { nested: 1 }, f: [1], g: undefined },
      { event: "ask.submit", properties: { a: null, b: true, c: 3, d: "y".repeat(120) } },
    ],
    [
      "keys naming private content are dropped, empty keys skipped, long keys cut",
      "notes.created_manual",
      { userEmail: "a@b", accessToken: "t", promptLength: 4, contentLength: 9, Text: "x", " ": 1, [`${"k".repeat(50)}`]: 1, hasTags: false },
      { event: "notes.created_manual", properties: { contentLength: 9, ["k".repeat(48)]: 1, hasTags: false } },
    ],
    [
      "the events' own count and flag are sent, but never as texts",
      "vision.capture_analyze_started",
      { isFollowUpPrompt: true, contentLength: "the note itself", followUpPrompt: true },
      { event: "vision.capture_analyze_started", properties: { isFollowUpPrompt: true } },
    ],
    [
      "a key is not taken for text because it says context",
      "ask.submit",
      { hasListenContext: true, context: "text", contextText: "x", screenContextContent: "y" },
      { event: "ask.submit", properties: { hasListenContext: true, context: "text" } },
    ],
  ])("%s", (_what, name, props, expected) => expect(sanitizeEvent(name, props)).toEqual(expected));

  it("looks only at the first 16 properties", () => {
    const props = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [i === 3 ? "promptSize" : `p${i}`, i]));
    const clean = sanitizeEvent("vision.followup_submit", props)!;
    expect(Object.keys(clean.properties)).toHaveLength(15);
    expect(clean.properties).not.toHaveProperty("p16");
  });
});

describe("trackEvent", () => {
  afterEach(() => setAnalyticsClient(null));

  it("sends nothing anywhere without a key", () => {
    const send = vi.fn();
    vi.stubGlobal("fetch", send);
    initAnalytics("", "");
    trackEvent("auth.sign_in_clicked");
    expect(send).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it("hands the cleaned event to the client and survives a failing client", async () => {
    const seen: unknown[] = [];
    const client: AnalyticsClient = {
      capture: async (e, p) => {
        seen.push([e, p]);
        throw new Error("offline");
      },
      captureException: async () => {},
      reset: () => {},
    };
    setAnalyticsClient(client);
    expect(() => trackEvent("settings.tab_opened", { tab: "styles", text: "secret" })).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toEqual([["settings.tab_opened", { tab: "styles" }]]);
  });

  it.each([
    ["the project's version", undefined],
    ["a build of another version", "2.0.0"],
  ])("sends the release of %s", async (_name, built) => {
    if (built) vi.stubEnv("VITE_DORV_VERSION", built);
    const bodies: Array<{ properties: Record<string, unknown> }> = [];
    const send = async (_url: unknown, init?: RequestInit) => {
      bodies.push(JSON.parse(String(init?.body)));
      return { ok: true, status: 200 } as Response;
    };
    await createHttpClient("phc_key", "https://eu.example.com", send as typeof fetch).capture("notes.deleted", {});
    expect(bodies[0].properties.release).toBe(built ?? projectVersion);
    vi.unstubAllEnvs();
  });

  it("posts anonymous events with the build's release, masking crash texts", async () => {
    const bodies: Array<Record<string, unknown>> = [];
    const send = vi.fn(async (_url: string, init: { body: string }) => {
      bodies.push(JSON.parse(init.body));
      return { ok: true, status: 200 } as Response;
    });
    const client = createHttpClient("phc_key", "https://eu.example.com/", send as unknown as typeof fetch);
    await client.capture("notes.deleted", {});
    await client.captureException(new Error("failed with Bearer abc"), { errorId: "error_1" });
    expect(send.mock.calls[0][0]).toBe("https://eu.example.com/capture/");
    expect(bodies[0]).toMatchObject({ api_key: "phc_key", event: "notes.deleted", properties: { environment: "production", release: projectVersion, $process_person_profile: false } });
    expect(bodies[1]).toMatchObject({ event: "$exception", properties: { $exception_message: "failed with Bearer [REDACTED]", errorId: "error_1" } });
  });
});

describe("uncaught errors", () => {
  it("reports uncaught exceptions and unhandled rejections, masked, and survives a failed report", async () => {
    const reports: Array<[unknown, Record<string, unknown>]> = [];
    let fail = false;
    setAnalyticsClient({
      capture: async () => {},
      captureException: async (error, properties) => {
        if (fail) throw new Error("offline");
        reports.push([error, properties]);
      },
      reset: () => {},
    });
    const target = new EventTarget() as unknown as Window;
    const stop = captureUncaughtErrors(target);
    const boom = new Error("boom");
    target.dispatchEvent(Object.assign(new Event("error"), { error: boom, message: "boom" }));
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "no answer" }));
    fail = true;
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "lost" }));
    await new Promise((ok) => setTimeout(ok));
    expect(reports).toEqual([
      [boom, { source: "uncaught_exception" }],
      ["no answer", { source: "unhandled_rejection" }],
    ]);
    stop();
    target.dispatchEvent(Object.assign(new Event("error"), { error: boom }));
    await new Promise((ok) => setTimeout(ok));
    expect(reports).toHaveLength(2);
    setAnalyticsClient(null);
  });

  it("masks what the service receives", async () => {
    const sent: Array<Record<string, unknown>> = [];
    const client = createHttpClient("key", "https://a.example", (async (_url: string, init: RequestInit) => {
      sent.push(JSON.parse(String(init.body)));
      return new Response("{}");
    }) as typeof fetch);
    await client.captureException(new Error("failed with Bearer abc.def-123"), { source: "unhandled_rejection" });
    expect(sent[0].event).toBe("$exception");
    expect((sent[0].properties as Record<string, unknown>).$exception_message).toBe("failed with Bearer [REDACTED]");
  });
});
