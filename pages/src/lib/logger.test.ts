import { afterEach, describe, expect, it, vi } from "vitest";
import { LogLevel, PageLogger } from "./logger";
import { maskText, maskValue } from "./mask";

const JWT = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl";

describe("maskText", () => {
  it.each([
    ["Authorization: Bearer abc.DEF-123_~+/xyz== sent", "Authorization: Bearer [REDACTED] sent"],
    ["bearer tok123", "Bearer [REDACTED]"],
    [`token is ${JWT} here`, "token is [REDACTED_JWT] here"],
    ["key sk-proj-abcdefghijklmnop used", "key [REDACTED_API_KEY] used"],
    ["short sk-abc stays", "short sk-abc stays"],
    ["GET /cb?access_token=s3cr3t&state=ok", "GET /cb?access_token=[REDACTED]&state=ok"],
    ["dorv://auth?TOKEN=abc def", "dorv://auth?TOKEN=[REDACTED] def"],
    ["refresh_token=r1&x=1", "refresh_token=[REDACTED]&x=1"],
    ["nothing secret here", "nothing secret here"],
  ])("%s", (input, expected) => expect(maskText(input)).toBe(expected));
});

describe("maskValue", () => {
  it("redacts secret-named keys at any depth and leaves the rest alone", () => {
    expect(
      maskValue({ accessToken: "abc", nested: { count: 2, ok: true, note: "plain" }, list: [{ password: "p" }, "Bearer x"], Cookie: "c", sessionId: 4 }),
    ).toEqual({ accessToken: "[REDACTED]", nested: { count: 2, ok: true, note: "plain" }, list: [{ password: "[REDACTED]" }, "Bearer [REDACTED]"], Cookie: "[REDACTED]", sessionId: "[REDACTED]" });
  });

  it("cuts objects deeper than six levels, turns big integers to text and errors to records", () => {
    const deep = { a: { b: { c: { d: { e: { f: { g: { h: 1 } } } } } } } };
    expect(JSON.stringify(maskValue(deep))).toBe('{"a":{"b":{"c":{"d":{"e":{"f":{"g":"[max-depth]"}}}}}}}');
    expect(maskValue(12345678901234567890n)).toBe("12345678901234567890");
    const e = maskValue(new TypeError("failed with Bearer abc")) as { name: string; message: string };
    expect(e.name).toBe("TypeError");
    expect(e.message).toBe("failed with Bearer [REDACTED]");
    expect(maskValue(null)).toBeNull();
    expect(maskValue(undefined)).toBeUndefined();
  });
});

describe("PageLogger", () => {
  afterEach(() => vi.restoreAllMocks());

  it("writes masked lines to the stream of their level", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const log = new PageLogger();
    log.error("login failed for Bearer abc", { refreshToken: "r" }, new Error("token=zzz"));
    log.warn("odd", "just text");
    expect(error.mock.calls[0][0]).toMatch(/^\[\d{4}-\d\d-\d\dT[^\]]+\] ERROR: login failed for Bearer \[REDACTED\]$/);
    expect(error.mock.calls[0][1]).toEqual({ refreshToken: "[REDACTED]" });
    expect((error.mock.calls[0][2] as { message: string }).message).toBe("token=[REDACTED]");
    expect(warn.mock.calls[0][1]).toEqual({ data: "just text" });
  });

  it("keeps the last thousand entries and stops writing above its level", () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    const log = new PageLogger();
    for (let i = 0; i < 1005; i++) log.debug(`m${i}`);
    expect(log.getRecentLogs(2000)).toHaveLength(1000);
    expect(log.getRecentLogs(1)[0].message).toBe("m1004");
    expect(log.getRecentLogs()[0].message).toBe("m905");
    log.setLogLevel(LogLevel.INFO);
    debug.mockClear();
    log.debug("hidden");
    expect(debug).not.toHaveBeenCalled();
    expect(JSON.parse(log.exportLogs()).slice(-1)[0].message).toBe("hidden");
  });

  it.each([
    [12.345, "DEBUG", "load completed in 12.35ms"],
    [1000.5, "WARN", "Slow operation: load completed in 1000.50ms"],
  ])("perf of %s ms logs at %s", (ms, level, message) => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const log = new PageLogger();
    log.perf("load", ms);
    const entry = log.getRecentLogs(1)[0];
    expect(LogLevel[entry.level]).toBe(level);
    expect(entry.message).toBe(message);
  });
});
