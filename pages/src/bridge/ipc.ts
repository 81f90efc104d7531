// The page side of the bridge to the back end. The shell injects `window.__dorv` into every
// top-level page of ours; everything else in the pages goes through these functions.
import { rejectionText } from "../api/errors";

export type EventCallback<T = unknown> = (payload: T, event: string) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  // Hear only events sent to everyone or to this window label.
  target?: string;
}

// What the shell's injected script provides.
export interface NativeBridge {
  readonly label: string;
  readonly testHooks: boolean;
  invoke(command: string, payload: unknown): Promise<unknown>;
  registerHandler(handler: (payload: unknown, event: string) => void): number;
  unregisterHandler(id: number): void;
  // Test runs: tells the test driver that this document's bridge module is in place.
  pageReady?(): void;
}

declare global {
  interface Window {
    __dorv?: NativeBridge;
  }
}

function native(): NativeBridge {
  const bridge = typeof window !== "undefined" ? window.__dorv : undefined;
  if (!bridge) throw "the back end is not available in this page";
  return bridge;
}

export async function invoke<T = unknown>(command: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  let bridge: NativeBridge;
  try {
    bridge = native();
  } catch (e) {
    throw rejectionText(e);
  }
  // Error texts reach the page as plain strings, whatever the native side threw.
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (e) {
    throw rejectionText(e);
  }
}

export async function listen<T = unknown>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
  const bridge = native();
  const id = bridge.registerHandler((payload, name) => handler(payload as T, name));
  try {
    await invoke("plugin:event|listen", { event, target: options.target ?? null, handler: id });
  } catch (e) {
    bridge.unregisterHandler(id);
    throw e;
  }
  let active = true;
  return async () => {
    if (!active) return;
    active = false;
    bridge.unregisterHandler(id);
    await invoke("plugin:event|unlisten", { event, handler: id });
  };
}

// A listener for events addressed to the calling window (plus those sent to every window).
export function listenToCurrentWindow<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  return listen(event, handler, { target: currentWindowLabel() });
}

export function emit(event: string, payload: unknown = null): Promise<void> {
  return invoke("plugin:event|emit", { event, payload });
}

export function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  return invoke("plugin:event|emit_to", { target, event, payload });
}

export function currentWindowLabel(): string {
  return native().label;
}

// Called once the page has set itself up; the GUI tests wait for it instead of the load event.
export function signalPageReady(): void {
  if (typeof window !== "undefined") window.__dorv?.pageReady?.();
}

export function isBridgeAvailable(): boolean {
  return typeof window !== "undefined" && !!window.__dorv;
}
