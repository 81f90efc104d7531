// Work done at most once per animation frame, with the latest state. A hidden window draws no
// frames, so a timer stands behind the frame: what the window holds still follows, only slower.
const FALLBACK_MS = 100;

export interface FrameTask {
  // Asks for one run at the next frame; asking again before then changes nothing.
  request(): void;
  cancel(): void;
}

export function frameTask(run: () => void, fallbackMs = FALLBACK_MS): FrameTask {
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = timer = null;
  };
  const fire = () => {
    cancel();
    run();
  };
  return {
    request() {
      if (frame !== null || timer !== null) return;
      frame = requestAnimationFrame(fire);
      timer = setTimeout(fire, fallbackMs);
    },
    cancel,
  };
}

// A store's subscribe whose listeners hear of a burst of stream changes once, at the next frame:
// a view over a stream renders once per frame, always with the latest value, and never falls
// behind it. A change `urgent` picks (a button's state, say) is heard at once, with the rest.
export function perFrame(subscribe: (listener: () => void) => () => void, urgent: () => boolean = () => false): (listener: () => void) => () => void {
  return (listener) => {
    const task = frameTask(listener);
    const unsubscribe = subscribe(() => {
      if (!urgent()) return task.request();
      task.cancel();
      listener();
    });
    return () => {
      task.cancel();
      unsubscribe();
    };
  };
}
