// What every service module builds on: one-line commands, typed listeners, and the subscription
// helper the views use. Pages reach the bridge only through the services.
import { invoke, isBridgeAvailable, listen, type UnlistenFn } from "../bridge/ipc";
import { logger } from "../lib/logger";

export { isBridgeAvailable };
export type { UnlistenFn };

export type Listener<T> = (payload: T) => void;
export const on = <T>(event: string) => (cb: Listener<T>): Promise<UnlistenFn> => listen<T>(event, (p) => cb(p));
export const onBare = (event: string) => (cb: () => void): Promise<UnlistenFn> => listen(event, () => cb());
export const cmd = (name: string) => () => invoke<void>(name);

// Subscribes now and hands back a cleanup for an effect: a subscription that completes after the cleanup
// ran is dropped at once, so nothing outlives the view.
export function subscribe(start: () => Promise<UnlistenFn>): () => void {
  let closed = false;
  let unlisten: UnlistenFn | undefined;
  start().then(
    (u) => {
      if (closed) void u().catch(() => {});
      else unlisten = u;
    },
    (e) => logger.warn("Event subscription failed", { error: String(e) }),
  );
  return () => {
    closed = true;
    if (unlisten) void unlisten().catch(() => {});
  };
}
