import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FrameStep } from "../../api/windows";
import { animateWindowResize, eases, POLL_LIMIT_MS, POLL_MS, type ResizeEnv } from "./animateWindowResize";

interface Frame {
  x: number;
  y: number;
  width: number;
  height: number;
}

// A window on a display of the given scale; a move or resize shows in its reported frame after
// `lagMs` (a window manager that answers late) or never.
function fakeWindow(start: Frame, { platform = "linux", scale = 1, lagMs = 0, never = false } = {}) {
  const frame = { ...start };
  const atomic: FrameStep[] = [];
  const sets: Array<{ op: "size" | "position"; a: number; b: number; at: number }> = [];
  let reads = 0;
  const later = (apply: () => void) => {
    if (never) return;
    if (lagMs === 0) apply();
    else setTimeout(apply, lagMs);
  };
  const env: ResizeEnv = {
    platform: async () => platform,
    outerSize: async () => (reads++, { width: frame.width * scale, height: frame.height * scale }),
    outerPosition: async () => ({ x: frame.x * scale, y: frame.y * scale }),
    scaleFactor: async () => scale,
    setFrameAtomic: async (step) => {
      atomic.push(step);
      Object.assign(frame, { x: step.x, y: step.y, width: step.width, height: step.height });
    },
    setSize: async (width, height) => {
      sets.push({ op: "size", a: width, b: height, at: Date.now() });
      later(() => Object.assign(frame, { width, height }));
    },
    setPosition: async (x, y) => {
      sets.push({ op: "position", a: x, b: y, at: Date.now() });
      later(() => Object.assign(frame, { x, y }));
    },
    now: () => Date.now(),
    nextFrame: (run) => void setTimeout(run, 16),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  };
  return { env, frame, atomic, sets, reads: () => reads };
}

const compact = { x: 342, y: 385, width: 48, height: 230 };
const transcript = { x: 70, y: 300, width: 320, height: 400 };

async function run(p: Promise<void>) {
  await vi.runAllTimersAsync();
  await p;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("animateWindowResize", () => {
  it.each([
    ["p^4 in", "power3.in", [0, 0.5, 1], [0, 0.0625, 1]],
    ["1-(1-p)^4 out", "power3.out", [0, 0.5, 1], [0, 0.9375, 1]],
  ] as const)("eases %s", (_, name, ps, want) => {
    expect(ps.map((p) => eases[name](p))).toEqual(want);
  });

  it.each(["macos", "linux"])("on %s ends exactly on the target, each edge moving by its share", async (platform) => {
    const w = fakeWindow(compact, { platform, scale: 2 });
    await run(animateWindowResize(transcript.width, transcript.height, { targetPosition: { x: transcript.x, y: transcript.y }, maxFps: 60 }, w.env));
    expect(w.frame).toEqual(transcript);
    // The left share is 1 (the right edge stays), the top share 0.5 (grows both ways): every frame on the way keeps them.
    const path = platform === "macos" ? w.atomic : w.sets.filter((s) => s.op === "position").map((s) => ({ x: s.a, y: s.b }));
    for (const f of path) expect(f.x).toBeLessThanOrEqual(compact.x);
    if (platform === "macos") for (const f of w.atomic) expect(f.x + f.width).toBeCloseTo(compact.x + compact.width, 6);
  });

  it("without a target position the growth ratios share the change", async () => {
    const w = fakeWindow({ x: 100, y: 100, width: 100, height: 100 });
    await run(animateWindowResize(200, 300, { leftGrowthRatio: 0, topGrowthRatio: 1 }, w.env));
    expect(w.frame).toEqual({ x: 100, y: -100, width: 200, height: 300 });
  });

  it("on macos sends one atomic frame per animation frame, eased by elapsed time, each naming the one before", async () => {
    const w = fakeWindow(compact, { platform: "macos" });
    const began = Date.now();
    await run(animateWindowResize(transcript.width, transcript.height, { targetPosition: transcript, durationMs: 160, ease: "power3.in" }, w.env));
    // Frames at 16, 32 ... 160 ms: p = k / 10.
    expect(w.atomic).toHaveLength(10);
    w.atomic.forEach((f, i) => {
      const e = i === 9 ? 1 : eases["power3.in"]((i + 1) / 10);
      expect(f.width).toBeCloseTo(48 + 272 * e, 6);
      expect(f.height).toBeCloseTo(230 + 170 * e, 6);
      const prev = i === 0 ? compact : w.atomic[i - 1];
      expect([f.fromX, f.fromY, f.fromHeight]).toEqual([prev.x, prev.y, prev.height]);
    });
    expect(w.sets).toEqual([]);
    expect(Date.now() - began).toBe(160);
  });

  it.each([
    [600, 30, 18],
    [600, 60, 36],
    [10, 30, 1],
  ])("elsewhere %d ms at %d fps takes %d steps of position and size together", async (durationMs, maxFps, steps) => {
    const w = fakeWindow(compact);
    await run(animateWindowResize(transcript.width, transcript.height, { targetPosition: transcript, durationMs, maxFps }, w.env));
    expect(w.sets).toHaveLength(steps * 2);
    const sizes = w.sets.filter((s) => s.op === "size");
    sizes.forEach((s, i) => {
      const e = i === steps - 1 ? 1 : eases["power3.out"]((i + 1) / steps);
      expect(s.a).toBeCloseTo(48 + 272 * e, 6);
    });
    // Each step takes the frame time: position and size go out at the same instant, one frame apart.
    for (let k = 0; k < steps; k++) {
      expect(w.sets[2 * k].at).toBe(w.sets[2 * k + 1].at);
      if (k > 0) expect(Math.abs(w.sets[2 * k].at - w.sets[2 * k - 2].at - 1000 / maxFps)).toBeLessThanOrEqual(1);
    }
    expect(w.atomic).toEqual([]);
  });

  it("polls every 8 ms until the window manager has applied a step, for at most 100 ms", async () => {
    const slow = fakeWindow(compact, { lagMs: 20 });
    await run(animateWindowResize(320, 400, { targetPosition: transcript, durationMs: 1000, maxFps: 1 }, slow.env));
    // One start read, then reads at 0, 8, 16, 24 ms: the frame shows at 20 ms.
    expect(slow.reads()).toBe(1 + 4);

    const stuck = fakeWindow(compact, { never: true });
    const began = Date.now();
    await run(animateWindowResize(320, 400, { targetPosition: transcript, durationMs: 1000, maxFps: 1 }, stuck.env));
    expect(stuck.reads()).toBe(1 + Math.floor(POLL_LIMIT_MS / POLL_MS) + 1);
    // The step still waits for the rest of its frame.
    expect(Date.now() - began).toBe(1000);
  });

  it.each([
    ["no change", 48, 230, undefined],
    ["under half a point", 48.4, 230.49, undefined],
    ["under half a point at the same place", 48.4, 230.49, { x: 342.4, y: 385 }],
  ])("%s moves nothing", async (_, width, height, targetPosition) => {
    for (const platform of ["macos", "linux"]) {
      const w = fakeWindow(compact, { platform });
      await run(animateWindowResize(width, height, { targetPosition }, w.env));
      expect([w.atomic, w.sets]).toEqual([[], []]);
    }
  });

  it.each(["macos", "linux"])("on %s an axis whose size stays goes straight to the target position", async (platform) => {
    const w = fakeWindow({ x: 0, y: 0, width: 600, height: 400 }, { platform });
    await run(animateWindowResize(320, 400, { targetPosition: { x: 70, y: 300 } }, w.env));
    expect(w.frame).toEqual({ x: 70, y: 300, width: 320, height: 400 });
    const same = fakeWindow({ x: 0, y: 0, width: 320, height: 400 }, { platform });
    await run(animateWindowResize(320, 400, { targetPosition: { x: 70, y: 300 } }, same.env));
    expect(same.frame).toEqual({ x: 70, y: 300, width: 320, height: 400 });
  });

  it.each(["macos", "linux"])("on %s a failure is logged and ends the animation", async (platform) => {
    const w = fakeWindow(compact, { platform });
    let calls = 0;
    const failing = async () => {
      if (++calls === 3) throw "window gone";
    };
    w.env.setFrameAtomic = failing;
    w.env.setSize = failing;
    w.env.setPosition = async () => {};
    await expect(run(animateWindowResize(320, 400, { targetPosition: transcript }, w.env))).resolves.toBeUndefined();
    expect(calls).toBe(3);
    expect(console.error).toHaveBeenCalled();
  });
});
