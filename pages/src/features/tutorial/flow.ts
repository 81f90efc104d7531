import { useCallback, useEffect, useRef, useState } from "react";
import { trackEvent } from "../../lib/analytics";
import { playSound } from "./playSound";
import buttonSound from "./sounds/button.mp3";
import { TOTAL_STEPS, tourSteps } from "./steps";
import { WIPE_MS } from "./wipe";

export const BUTTON_VOLUME = 0.65;
// The next step's button enters 0.3 s late over 0.45 s; until it is in, presses are not taken, so the
// second press of a double press cannot land on it and skip its step.
export const PRESS_LOCK_MS = 750;

export interface TutorialFlow {
  index: number;
  wiping: boolean;
  // True while a press is not taken: just after one, and once the tour is finishing.
  locked: boolean;
  // A press of the button shown on step `from`; a second press of it, or one on a step already
  // left, does nothing.
  press(from: number): void;
}

export function useTutorialFlow(active: boolean, onComplete: () => void): TutorialFlow {
  const [index, setIndex] = useState(0);
  const [wiping, setWiping] = useState(false);
  const [locked, setLocked] = useState(false);
  const at = useRef(0);
  const held = useRef(false);
  const finished = useRef(false);
  const done = useRef(onComplete);
  done.current = onComplete;

  const press = useCallback((from: number) => {
    if (finished.current || held.current || from !== at.current) return;
    playSound(buttonSound, BUTTON_VOLUME);
    held.current = true;
    setLocked(true);
    if (from < TOTAL_STEPS - 1) {
      at.current = from + 1;
      setIndex(from + 1);
      return;
    }
    finished.current = true;
    trackEvent("tutorial.completed", { totalSteps: TOTAL_STEPS });
    setWiping(true);
  }, []);

  useEffect(() => {
    if (active) trackEvent("tutorial.step_viewed", { stepId: tourSteps[index].id, stepIndex: index, totalSteps: TOTAL_STEPS });
  }, [active, index]);

  useEffect(() => {
    if (!locked || wiping) return;
    const timer = setTimeout(() => {
      held.current = false;
      setLocked(false);
    }, PRESS_LOCK_MS);
    return () => clearTimeout(timer);
  }, [locked, wiping, index]);

  useEffect(() => {
    if (!wiping) return;
    const timer = setTimeout(() => done.current(), WIPE_MS);
    return () => clearTimeout(timer);
  }, [wiping]);

  return { index, wiping, locked, press };
}
