import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { authApi } from "../api/auth";
import { subscribe } from "../api/core";
import { pageEvents } from "../api/pageEvents";
import { currentWindow, windowApi, type Monitor } from "../api/windows";
import type { OnboardingStep, StepMachine } from "../features/onboarding/steps";
import { logger } from "../lib/logger";
import { holdPageReady, whenPageReady } from "./pageInit";

export const BAR_WIDTH = 420;
export const BAR_HEIGHT = 58;
export const MONITOR_TRIES = 10;
export const MONITOR_RETRY_MS = 100;

const dialogs: Partial<Record<OnboardingStep, { open: () => Promise<void>; close: () => Promise<void> }>> = {
  auth: { open: windowApi.openAuthWindow, close: windowApi.closeAuthWindow },
  permissions: { open: windowApi.openPermissionsWindow, close: windowApi.closePermissionsWindow },
  update: { open: windowApi.openUpdateWindow, close: windowApi.closeUpdateWindow },
};

const fullScreenStep = (step: OnboardingStep) => step === "loading" || step === "tutorial";
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const logged = (what: string) => (e: unknown) => logger.error(what, {}, e);

// The monitor the window is on; a window not yet mapped may be on none for a moment.
async function screenOfWindow(): Promise<Monitor | null> {
  for (let i = 0; i < MONITOR_TRIES; i++) {
    if (i > 0) await pause(MONITOR_RETRY_MS);
    const m = await currentWindow.currentMonitor().catch(() => null);
    if (m) return m;
  }
  return currentWindow.primaryMonitor();
}

// The main window's part in the onboarding: full screen while it runs, hidden behind each step's
// dialog, and the bar once it is done. Hidden, sized and centred first, then shown right after the
// bar's first paint so it never flashes at the old size.
export function useMainSwitch(active: boolean, machine: StepMachine): { showBar: boolean; painted: () => void } {
  const { step, restart } = machine;
  const stepNow = useRef(step);
  stepNow.current = step;
  const [showBar, setShowBar] = useState(false);
  const shown = useRef(false);
  // The page is ready once it shows what it is there for: the tutorial or the bar. While a step's
  // dialog shows, the window is hidden and not ready; a step may also pass in a moment (the
  // microphone's state not known yet at start), and the bar follows.
  const [settled] = useState(() => {
    let settle = () => {};
    if (active) holdPageReady(new Promise<void>((resolve) => (settle = resolve)));
    return settle;
  });

  useEffect(() => {
    if (step === "tutorial") settled();
  }, [step, settled]);

  const fitToScreen = useCallback(async () => {
    try {
      const m = await screenOfWindow();
      // The bar's own sizing has been sent by now; a full-screen size after it would cover the screen.
      if (!m || !fullScreenStep(stepNow.current)) return;
      await Promise.all([currentWindow.setSize(m.size.width, m.size.height, "physical"), currentWindow.setPosition(m.position.x, m.position.y, "physical")]);
    } catch (e) {
      logger.error("❌ Failed to resize window to screen size:", {}, e);
    }
  }, []);

  useEffect(() => {
    if (active && fullScreenStep(stepNow.current)) void fitToScreen();
  }, [active, fitToScreen]);

  useEffect(() => {
    if (!active) return;
    const stops = [
      subscribe(() =>
        pageEvents.onTutorialRestart(() => {
          restart();
          void fitToScreen();
        }),
      ),
      subscribe(() => authApi.onSignedOut(restart)),
    ];
    return () => stops.forEach((s) => s());
  }, [active, restart, fitToScreen]);

  // Before the bar's calls below, so the last dialog closes before the bar comes.
  useLayoutEffect(() => {
    const dialog = active ? dialogs[step] : undefined;
    if (!dialog) return;
    currentWindow.hide().catch(logged("❌ Failed to hide the main window:"));
    dialog.open().catch(logged(`❌ Failed to open the ${step} window:`));
    return () => void dialog.close().catch(logged(`❌ Failed to close the ${step} window:`));
  }, [active, step]);

  // In the first commit itself, so the window calls leave before the start-up's other effects run.
  useLayoutEffect(() => {
    if (step !== "done") {
      setShowBar(false);
      shown.current = false;
      return;
    }
    if (!active) {
      setShowBar(true);
      return;
    }
    let live = true;
    // Sent together: the back end runs a window's calls in the order they come, so waiting for each
    // answer before the next call would only add the page's round trips to the start.
    const placed = Promise.allSettled([currentWindow.hide(), currentWindow.setSize(BAR_WIDTH, BAR_HEIGHT), currentWindow.center()]).then((results) => {
      const failed = results.find((r) => r.status === "rejected");
      if (failed) logger.error("❌ Failed to resize window before showing HUD:", {}, failed.reason);
      settled();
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
  }, [active, step, settled]);

  const painted = useCallback(() => {
    if (shown.current || !active) return;
    shown.current = true;
    // Right after this commit, before the bar's effects: the window is hidden, so it gets no animation
    // frames, and once shown its first frame draws the bar already in the document.
    queueMicrotask(() => {
      currentWindow.show().catch(logged("❌ Failed to show HUD:"));
    });
  }, [active]);
  return { showBar, painted };
}
