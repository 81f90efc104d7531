import { useMemo, useRef, useSyncExternalStore } from "react";
import { perFrame } from "../lib/frame";

// A store's state for a view over a stream: a change of the `streamed` fields alone (an answer's
// text, a level) renders at the next frame, once for the whole burst and with the latest state;
// any other change (a button's state, typed text) renders at once.
export function useFramedSnapshot<S extends object>(subscribe: (listener: () => void) => () => void, getSnapshot: () => S, streamed: ReadonlyArray<keyof S>): S {
  const shown = useRef<S | null>(null);
  const framed = useMemo(() => {
    const fields = new Set<keyof S>(streamed);
    const onlyStreamed = () => {
      const before = shown.current;
      const after = getSnapshot();
      if (!before) return false;
      return (Object.keys(after) as Array<keyof S>).every((k) => fields.has(k) || Object.is(before[k], after[k]));
    };
    return perFrame(subscribe, () => !onlyStreamed());
    // The store and its fields are the page's own for its whole life.
  }, [subscribe]);
  const state = useSyncExternalStore(framed, getSnapshot);
  shown.current = state;
  return state;
}
