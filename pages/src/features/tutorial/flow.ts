import { useCallback, useEffect, useRef, useState } from "react";
import { trackEvent } from "../../lib/analytics";
import { playSound } from "./playSound";
import buttonSound from "./sounds/button.mp3";
import { TOTAL_STEPS, tourSteps } from "./steps";
import { WIPE_MS } from "./wipe";

export const BUTTON_VOLUME = 0.65;

export interface TutorialFlow {
  index: number;
  wiping: boolean;
  // A press of the button shown on step `from`; a second press of it, or one on a step already
  // left, does nothing.
  press(from: number): void;
}

export function useTutorialFlow(active: boolean, onComplete: () => void): TutorialFlow {
  const [index, setIndex] = useState(0);
  const [wiping, setWiping] = useState(false);
  const at = useRef(0);
  const finished = useRef(false);
  const done = useRef(onComplete);
  done.current = onComplete;

  const press = useCallback((from: number) => {
    if (finished.current || from !== at.current) return;
    playSound(buttonSound, BUTTON_VOLUME);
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
    if (!wiping) return;
    const timer = setTimeout(() => done.current(), WIPE_MS);
    return () => clearTimeout(timer);
  }, [wiping]);

  return { index, wiping, press };
}
