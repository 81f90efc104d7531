// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { logger } from "../../lib/logger";
import { liveResizeWindow, resizeCurrentWindow, resizeWindowHeight, resizeWindowWidth } from "./resizeWindow";

// A window of the shell: physical inner size, a scale factor, and a size request that the window
// takes after `lag` ms (or never).
function shellWindow({ width = 1200, height = 800, scale = 2, lag = 0 as number | null } = {}) {
  const backend = new MockBackend();
  backend.install("listen");
  const state = { width, height };
  backend.reply("plugin:window|scale_factor", () => scale);
  backend.reply("plugin:window|inner_size", () => ({ ...state }));
  backend.reply("plugin:window|set_size", (a: unknown) => {
    const { width: w, height: h } = a as { width: number; height: number };
    if (lag === null) return null;
    setTimeout(() => Object.assign(state, { width: w, height: h }), lag);
    return null;
  });
  const log = () => backend.calls.map((c) => c.command.replace("plugin:window|", ""));
  return { backend, state, log };
}

const tracked = (p: Promise<void>) => {
  const t = { done: false };
  void p.then(() => (t.done = true));
  return t;
};

let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  warn = vi.spyOn(logger, "warn").mockImplementation(() => {});
  error = vi.spyOn(logger, "error").mockImplementation(() => {});
});
// The queue is the page's own and outlives a test: let what a test left in it give up first.
afterEach(async () => {
  await vi.advanceTimersByTimeAsync(2000);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("resizeCurrentWindow", () => {
  it.each([
    ["height only keeps the width", () => resizeWindowHeight(450), 2, { width: 1200, height: 900 }],
    ["width only keeps the height", () => resizeWindowWidth(880), 2, { width: 1760, height: 800 }],
    ["both, rounded to whole pixels", () => resizeCurrentWindow(333, 401), 1.5, { width: 500, height: 602 }],
    ["dimensions that are not positive finite numbers keep their value", () => resizeCurrentWindow(Number.NaN, -4), 2, { width: 1200, height: 800 }],
    ["infinite and zero keep their value too", () => resizeCurrentWindow(Number.POSITIVE_INFINITY, 0), 2, { width: 1200, height: 800 }],
  ])("%s", async (_, request, scale, physical) => {
    const { backend } = shellWindow({ scale });
    const job = tracked(request());
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.callsOf("plugin:window|set_size")).toEqual([{ ...physical, physical: true }]);
    await vi.advanceTimersByTimeAsync(16);
    expect(job.done).toBe(true);
    expect(warn).not.toHaveBeenCalled();
  });

  it("polls every 16 ms until the window is within a logical pixel of the target", async () => {
    const { backend } = shellWindow({ lag: 40 });
    const job = tracked(resizeWindowHeight(450));
    const polls = () => backend.callsOf("plugin:window|inner_size").length - 1;
    await vi.advanceTimersByTimeAsync(15);
    expect(polls()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(32);
    expect([polls(), job.done]).toEqual([3, true]);
  });

  it.each([
    ["one logical pixel off counts as there", 902, true],
    ["more than one logical pixel off does not", 903, false],
  ])("%s", async (_, reached, settles) => {
    const { backend, state } = shellWindow({ lag: null });
    const job = tracked(resizeWindowHeight(450));
    await vi.advanceTimersByTimeAsync(0);
    state.height = reached;
    await vi.advanceTimersByTimeAsync(16);
    expect(job.done).toBe(settles);
    expect(backend.callsOf("plugin:window|set_size")).toHaveLength(1);
  });

  it("gives up after 800 ms with a log, then runs the next request", async () => {
    const { backend, log } = shellWindow({ lag: null });
    const first = tracked(resizeWindowHeight(450));
    await vi.advanceTimersByTimeAsync(0);
    const second = tracked(resizeWindowWidth(700));
    await vi.advanceTimersByTimeAsync(784);
    expect([first.done, warn.mock.calls.length]).toEqual([false, 0]);
    await vi.advanceTimersByTimeAsync(16);
    expect(first.done).toBe(true);
    expect(warn.mock.calls).toEqual([["❌ Window resize did not settle in time", { width: 600, height: 450 }]]);
    // One read before the request and fifty polls in 800 ms; only then does the second request start.
    expect(backend.callsOf("plugin:window|inner_size").length).toBe(1 + 50 + 1);
    expect(log().filter((c) => c === "set_size")).toHaveLength(2);
    expect(second.done).toBe(false);
  });

  it("runs requests one after another, each reading the size the one before left", async () => {
    const { backend, log } = shellWindow({ lag: 30 });
    const first = tracked(resizeWindowWidth(880));
    await vi.advanceTimersByTimeAsync(0);
    const second = tracked(resizeWindowHeight(450));
    await vi.advanceTimersByTimeAsync(0);
    expect(log().filter((c) => c === "set_size")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(32);
    expect(first.done).toBe(true);
    await vi.advanceTimersByTimeAsync(48);
    expect(second.done).toBe(true);
    expect(backend.callsOf("plugin:window|set_size")).toEqual([
      { width: 1760, height: 800, physical: true },
      { width: 1760, height: 900, physical: true },
    ]);
  });

  it("keeps one waiting request, each dimension at the latest target asked while another runs", async () => {
    const { backend } = shellWindow({ lag: 30 });
    const first = tracked(resizeWindowHeight(410));
    await vi.advanceTimersByTimeAsync(0);
    const later = [resizeWindowHeight(420), resizeWindowWidth(880), resizeWindowHeight(470), resizeCurrentWindow(undefined, Number.NaN)].map(tracked);
    await vi.advanceTimersByTimeAsync(32);
    expect(first.done).toBe(true);
    await vi.advanceTimersByTimeAsync(48);
    expect(later.map((t) => t.done)).toEqual([true, true, true, true]);
    expect(backend.callsOf("plugin:window|set_size")).toEqual([
      { width: 1200, height: 820, physical: true },
      { width: 1760, height: 940, physical: true },
    ]);
  });

  it("logs a failed request and still runs the next", async () => {
    const { backend } = shellWindow();
    backend.fail("plugin:window|inner_size", "window gone");
    const first = resizeWindowHeight(450);
    await vi.advanceTimersByTimeAsync(0);
    await expect(first).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith("Window resize failed", { width: undefined, height: 450 }, "window gone");
    backend.reply("plugin:window|inner_size", () => ({ width: 1200, height: 800 }));
    const second = tracked(resizeWindowWidth(700));
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.callsOf("plugin:window|set_size")).toEqual([{ width: 1400, height: 800, physical: true }]);
    await vi.advanceTimersByTimeAsync(16);
    expect(second.done).toBe(false);
  });
});

describe("liveResizeWindow", () => {
  it("sets the physical size at once, with no queue and no polling", async () => {
    const { backend, log } = shellWindow({ scale: 1.25, lag: null });
    void resizeWindowHeight(450);
    await vi.advanceTimersByTimeAsync(0);
    const before = log().length;
    await liveResizeWindow(701, 333);
    expect(log().slice(before)).toEqual(["scale_factor", "set_size"]);
    expect(backend.callsOf("plugin:window|set_size").at(-1)).toEqual({ width: 876, height: 416, physical: true });
    await vi.advanceTimersByTimeAsync(800);
  });
});
