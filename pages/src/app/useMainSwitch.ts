import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { isBridgeAvailable } from "../bridge/ipc";
import { currentWindow } from "../bridge/windowOps";
import { logger } from "../lib/logger";
import { holdPageReady, whenPageReady } from "./pageInit";

export type StartStep = "loading" | "done";
export const BAR_WIDTH = 420;
export const BAR_HEIGHT = 58;

// The main window becomes the bar once start-up is done: hidden, sized and centred first, then shown
// right after the bar's first paint so it never flashes at the old size.
export function useMainSwitch(step: StartStep): { showBar: boolean; painted: () => void } {
  const [showBar, setShowBar] = useState(false);
  // In the first commit itself, so the window calls leave before the start-up's other effects run.
  useLayoutEffect(() => {
    if (step !== "done") return;
    if (!isBridgeAvailable()) {
      setShowBar(true);
      return;
    }
    let live = true;
    // Sent together: the back end runs a window's calls in the order they come, so waiting for each
    // answer before the next call would only add the page's round trips to the start.
    const placed = Promise.allSettled([
      currentWindow.hide(),
      currentWindow.setSize(BAR_WIDTH, BAR_HEIGHT),
      currentWindow.center(),
    ]).then((results) => {
      const failed = results.find((r) => r.status === "rejected");
      if (failed) logger.error("❌ Failed to resize window before showing HUD:", {}, failed.reason);
    });
    // The window is where the bar goes before the page says it is ready, however fast its texts came.
    holdPageReady(placed);
    (async () => {
      await placed;
      // The root stays hidden until the start language is in; showing the window earlier would show nothing.
      await whenPageReady();
      if (live) setShowBar(true);
    })();
    return () => {
      live = false;
    };
  }, [step]);

  const shown = useRef(false);
  const painted = useCallback(() => {
    if (shown.current || !isBridgeAvailable()) return;
    shown.current = true;
    // The window is hidden, so it gets no animation frames: the next task runs once the bar is laid out.
    setTimeout(() => {
      currentWindow.show().catch((e) => logger.error("❌ Failed to show HUD:", {}, e));
    }, 0);
  }, []);
  return { showBar, painted };
}
