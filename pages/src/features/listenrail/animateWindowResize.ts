// Grows or shrinks the calling window towards a frame. Where the shell can move and resize a window in
// one step, every animation frame sends both; elsewhere each step sets position and size and waits
// until the window manager has taken them, so that no step is lost to a frame it has not applied yet.
import type { FrameStep } from "../../api/windows";
import { logger } from "../../lib/logger";

export type EaseName = "power3.out" | "power3.in";

export const eases: Record<EaseName, (p: number) => number> = {
  "power3.out": (p) => 1 - (1 - p) ** 4,
  "power3.in": (p) => p ** 4,
};

export interface ResizeOptions {
  durationMs?: number;
  topGrowthRatio?: number;
  leftGrowthRatio?: number;
  maxFps?: number;
  ease?: EaseName;
  targetPosition?: { x: number; y: number };
}

// What the animation needs of the shell and the clock; the rail passes the real ones.
export interface ResizeEnv {
  platform(): Promise<string>;
  outerSize(): Promise<{ width: number; height: number }>;
  outerPosition(): Promise<{ x: number; y: number }>;
  scaleFactor(): Promise<number>;
  setFrameAtomic(step: FrameStep): Promise<void>;
  setSize(width: number, height: number): Promise<void>;
  setPosition(x: number, y: number): Promise<void>;
  now(): number;
  nextFrame(run: () => void): void;
  sleep(ms: number): Promise<void>;
}

export const POLL_MS = 8;
export const POLL_LIMIT_MS = 100;
const SETTLED_PX = 1;

interface Frame {
  x: number;
  y: number;
  width: number;
  height: number;
}

async function readFrame(env: ResizeEnv, scale: number): Promise<Frame> {
  const [size, position] = await Promise.all([env.outerSize(), env.outerPosition()]);
  return { x: position.x / scale, y: position.y / scale, width: size.width / scale, height: size.height / scale };
}

const close = (a: Frame, b: Frame) =>
  Math.abs(a.x - b.x) <= SETTLED_PX && Math.abs(a.y - b.y) <= SETTLED_PX && Math.abs(a.width - b.width) <= SETTLED_PX && Math.abs(a.height - b.height) <= SETTLED_PX;

export async function animateWindowResize(width: number, height: number, options: ResizeOptions, env: ResizeEnv): Promise<void> {
  const o = { durationMs: 600, topGrowthRatio: 0.5, leftGrowthRatio: 0.5, maxFps: 30, ease: "power3.out" as EaseName, ...options };
  const ease = eases[o.ease];
  try {
    const scale = (await env.scaleFactor()) || 1;
    const start = await readFrame(env, scale);
    const dW = width - start.width;
    const dH = height - start.height;
    const target = o.targetPosition;
    const moves = !!target && (Math.abs(target.x - start.x) >= 0.5 || Math.abs(target.y - start.y) >= 0.5);
    if (Math.abs(dW) < 0.5 && Math.abs(dH) < 0.5 && !moves) return;
    // Each edge moves by its share of the size change; along an axis whose size does not change, the
    // share says nothing, so the window goes straight to the target there.
    const edge = (from: number, to: number | undefined, d: number, ratio: number) => {
      if (to === undefined) return (e: number) => from - d * ratio * e;
      if (Math.abs(d) > 0.01) return (e: number) => from - d * ((from - to) / d) * e;
      return (e: number) => from + (to - from) * e;
    };
    const x = edge(start.x, target?.x, dW, o.leftGrowthRatio);
    const y = edge(start.y, target?.y, dH, o.topGrowthRatio);
    const at = (e: number): Frame => ({ width: start.width + dW * e, height: start.height + dH * e, x: x(e), y: y(e) });

    if ((await env.platform()) === "macos") await atomicFrames(env, o.durationMs, ease, start, at);
    else await polledSteps(env, o.durationMs, o.maxFps, ease, scale, at);
  } catch (e) {
    logger.error("❌ Window resize animation failed", {}, e);
  }
}

// One frame change per animation frame, each naming the frame sent before it.
function atomicFrames(env: ResizeEnv, durationMs: number, ease: (p: number) => number, start: Frame, at: (e: number) => Frame): Promise<void> {
  return new Promise((resolve, reject) => {
    const began = env.now();
    let sent = start;
    const frame = () => {
      const p = durationMs > 0 ? Math.min(1, (env.now() - began) / durationMs) : 1;
      const next = at(p >= 1 ? 1 : ease(p));
      env
        .setFrameAtomic({ fromX: sent.x, fromY: sent.y, fromHeight: sent.height, ...next })
        .then(() => {
          sent = next;
          if (p >= 1) resolve();
          else env.nextFrame(frame);
        })
        .catch(reject);
    };
    env.nextFrame(frame);
  });
}

async function polledSteps(env: ResizeEnv, durationMs: number, maxFps: number, ease: (p: number) => number, scale: number, at: (e: number) => Frame): Promise<void> {
  const steps = Math.max(1, Math.round((durationMs / 1000) * maxFps));
  const frameMs = 1000 / maxFps;
  for (let k = 1; k <= steps; k++) {
    const began = env.now();
    const want = at(k === steps ? 1 : ease(k / steps));
    await Promise.all([env.setPosition(want.x, want.y), env.setSize(want.width, want.height)]);
    const deadline = env.now() + POLL_LIMIT_MS;
    for (;;) {
      if (close(await readFrame(env, scale), want)) break;
      if (env.now() + POLL_MS > deadline) break;
      await env.sleep(POLL_MS);
    }
    const rest = frameMs - (env.now() - began);
    if (rest > 0) await env.sleep(rest);
  }
}
