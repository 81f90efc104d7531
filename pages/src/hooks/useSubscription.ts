import { useEffect, useRef } from "react";
import { subscribe, type UnlistenFn } from "../api/core";

// Subscribes while the view is mounted. The handler may change between renders without a new
// subscription; a subscription that completes after unmounting is dropped at once.
export function useSubscription<T>(start: (handler: (payload: T) => void) => Promise<UnlistenFn>, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => subscribe(() => start((p) => latest.current(p))), [start]);
}
