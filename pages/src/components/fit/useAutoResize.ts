import { useEffect, useRef } from "react";

export interface AutoResizeOptions {
  triggerResize: () => void;
  deps: readonly unknown[];
  // While content streams, fits are throttled: one at once, then at most one per interval.
  isRealtime?: boolean;
  initialDelayMs?: number;
  throttleMs?: number;
}

const sameDeps = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((v, i) => Object.is(v, b[i]));

// Fits the window once after mount, when the first layout has settled, and again whenever what it
// shows changes.
export function useAutoResize({ triggerResize, deps, isRealtime = false, initialDelayMs = 300, throttleMs = 100 }: AutoResizeOptions): void {
  const trigger = useRef(triggerResize);
  trigger.current = triggerResize;
  const lastCall = useRef(Number.NEGATIVE_INFINITY);
  const trailing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const seen = useRef<readonly unknown[] | null>(null);

  const call = () => {
    lastCall.current = Date.now();
    trigger.current();
  };
  const cancelTrailing = () => {
    if (trailing.current !== null) clearTimeout(trailing.current);
    trailing.current = null;
  };

  useEffect(() => {
    const initial = setTimeout(() => {
      call();
      // Read by whoever must know that the window's own size follows from now on (the GUI tests).
      document.documentElement.dataset.firstFit = "done";
    }, initialDelayMs);
    return () => {
      clearTimeout(initial);
      cancelTrailing();
    };
    // Once per mount: a later initial delay changes nothing.
  }, []);

  useEffect(() => {
    const before = seen.current;
    seen.current = deps;
    if (before === null || sameDeps(before, deps)) return;
    cancelTrailing();
    const since = Date.now() - lastCall.current;
    if (!isRealtime || since >= throttleMs) {
      call();
      return;
    }
    trailing.current = setTimeout(() => {
      trailing.current = null;
      call();
    }, throttleMs - since);
  });
}
