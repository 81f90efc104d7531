import { afterEach, describe, expect, it, vi } from "vitest";
import { setAnalyticsClient, type AnalyticsClient } from "./analytics";
import { dropOldRecords, errorRecords, recordCriticalError } from "./errorRecords";

describe("window crash records", () => {
  afterEach(() => {
    setAnalyticsClient(null);
    dropOldRecords(Number.MAX_SAFE_INTEGER);
    vi.restoreAllMocks();
  });

  it("builds the record, reports it masked, and keeps the newest fifty", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "debug").mockImplementation(() => {});
    const reports: unknown[] = [];
    const client: AnalyticsClient = { capture: async () => {}, captureException: async (e, p) => void reports.push([e, p]), reset: () => {} };
    setAnalyticsClient(client);
    const first = recordCriticalError(new Error("render failed"), "at App", 1_000);
    expect(first).toMatchObject({ type: "unknown", severity: "critical", message: "Erreur critique: render failed", context: { componentStack: "at App", errorBoundary: true }, timestamp: 1_000 });
    expect(first.id).toMatch(/^error_1000_[a-z0-9]{9}$/);
    expect(reports[0]).toEqual([first.originalError, { errorId: first.id, errorType: "unknown", severity: "critical", context: first.context }]);
    for (let i = 0; i < 55; i++) recordCriticalError(new Error(`e${i}`), undefined, 2_000 + i);
    expect(errorRecords()).toHaveLength(50);
    expect(errorRecords()[0].message).toBe("Erreur critique: e54");
  });

  it("drops records older than an hour", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "debug").mockImplementation(() => {});
    recordCriticalError(new Error("old"), undefined, 0);
    recordCriticalError(new Error("new"), undefined, 3_000_000);
    dropOldRecords(3_600_001);
    expect(errorRecords().map((r) => r.message)).toEqual(["Erreur critique: new"]);
  });

  it("logs a warning when the report fails and never throws", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "debug").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    setAnalyticsClient({ capture: async () => {}, captureException: () => Promise.reject(new Error("offline")), reset: () => {} });
    expect(() => recordCriticalError(new Error("x"))).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
    expect(warn.mock.calls[0][0]).toMatch(/WARN: Failed to report to PostHog:$/);
  });
});
