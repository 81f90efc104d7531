// Sizing the page's own window. Sizes are logical; the shell takes physical pixels, so each request
// converts with the window's scale factor.
import { currentWindow } from "../../api/windows";
import { logger } from "../../lib/logger";

const POLL_MS = 16;
const SETTLE_MS = 800;

// A dimension that is not a positive finite number keeps the window's current one.
const usable = (v: number | undefined): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;
const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

async function resizeAndSettle(width: number | undefined, height: number | undefined): Promise<void> {
  const [inner, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
  const target = {
    width: usable(width) ? width : inner.width / scale,
    height: usable(height) ? height : inner.height / scale,
  };
  await currentWindow.setSize(Math.round(target.width * scale), Math.round(target.height * scale), "physical");
  const deadline = Date.now() + SETTLE_MS;
  for (;;) {
    await sleep(POLL_MS);
    const now = await currentWindow.innerSize();
    if (Math.abs(now.width / scale - target.width) <= 1 && Math.abs(now.height / scale - target.height) <= 1) return;
    if (Date.now() >= deadline) {
      logger.warn("❌ Window resize did not settle in time", target);
      return;
    }
  }
}

interface Request {
  width?: number;
  height?: number;
  done: Promise<void>;
}

let queue: Promise<void> = Promise.resolve();
let waiting: Request | null = null;

// The page's size requests run one after another, each once the window has taken the one before:
// a height fit that read the old width would otherwise undo a width change. Requests that come
// while one runs join the one request that waits, each dimension at its latest target, so a window
// growing with a stream never has more than one size still to go.
export function resizeCurrentWindow(width?: number, height?: number): Promise<void> {
  if (waiting) {
    if (usable(width)) waiting.width = width;
    if (usable(height)) waiting.height = height;
    return waiting.done;
  }
  const request: Request = { width, height, done: Promise.resolve() };
  request.done = queue.then(() => {
    if (waiting === request) waiting = null;
    const { width: w, height: h } = request;
    return resizeAndSettle(w, h).catch((error: unknown) => logger.error("Window resize failed", { width: w, height: h }, error));
  });
  waiting = request;
  queue = request.done;
  return request.done;
}

export const resizeWindowHeight = (height: number) => resizeCurrentWindow(undefined, height);
export const resizeWindowWidth = (width: number) => resizeCurrentWindow(width, undefined);

// For a drag in progress: at once, outside the queue, without waiting for the window.
export async function liveResizeWindow(width: number, height: number): Promise<void> {
  try {
    const scale = await currentWindow.scaleFactor();
    const inner = usable(width) && usable(height) ? null : await currentWindow.innerSize();
    const w = usable(width) ? width : inner!.width / scale;
    const h = usable(height) ? height : inner!.height / scale;
    await currentWindow.setSize(Math.round(w * scale), Math.round(h * scale), "physical");
  } catch (error) {
    logger.debug("Live window resize failed", { width, height, error: String(error) });
  }
}
