import { currentWindowLabel, invoke, listen, type UnlistenFn } from "./ipc";

// Sizes and positions the shell reports are physical pixels; those the pages send are logical unless
// the call says otherwise.
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}
export type Units = "logical" | "physical";

const op = <T = void>(name: string, args?: Record<string, unknown>) => invoke<T>(`plugin:window|${name}`, args);
const placed = (args: Record<string, number>, units: Units) => (units === "physical" ? { ...args, physical: true } : args);

// The shell's own operations on the calling window.
export const currentWindow = {
  hide: () => op("hide"),
  show: () => op("show"),
  center: () => op("center"),
  close: () => op("close"),
  isVisible: () => op<boolean>("is_visible"),
  setSize: (width: number, height: number, units: Units = "logical") => op("set_size", placed({ width, height }, units)),
  setPosition: (x: number, y: number, units: Units = "logical") => op("set_position", placed({ x, y }, units)),
  innerSize: () => op<PhysicalSize>("inner_size"),
  outerSize: () => op<PhysicalSize>("outer_size"),
  outerPosition: () => op<PhysicalPosition>("outer_position"),
  scaleFactor: () => op<number>("scale_factor"),
  // Null when the window is on no monitor the display knows of.
  currentMonitor: () => op<Monitor | null>("current_monitor"),
  primaryMonitor: () => op<Monitor | null>("primary_monitor"),
  setIgnoreCursorEvents: (ignore: boolean) => op("set_ignore_cursor_events", { ignore }),
  setFocusable: (focusable: boolean) => op("set_focusable", { focusable }),
  startDragging: () => op("start_dragging"),
};

export interface OpenFileOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: Array<{ name: string; extensions: string[] }>;
}

export const shellOps = {
  // The chosen path, the paths with `multiple`, or null when the user cancelled.
  openFile: (options: OpenFileOptions = {}) => invoke<string | string[] | null>("plugin:dialog|open", { ...options }),
  restart: () => invoke<void>("plugin:process|restart"),
  // The labels of every window the shell holds, shown or hidden.
  windowLabels: () => invoke<string[]>("plugin:window|get_all_windows"),
};

// The shell tells a window's own label when it moves, is resized or gains or loses focus; any
// window may follow another's by naming its label (the listen rail follows the Listen window).
export const windowEvents = {
  onMoved: (cb: (position: PhysicalPosition) => void, label: string = currentWindowLabel()): Promise<UnlistenFn> =>
    listen<PhysicalPosition>("window:moved", (p) => cb(p), { target: label }),
  onResized: (cb: (size: PhysicalSize) => void, label: string = currentWindowLabel()): Promise<UnlistenFn> =>
    listen<PhysicalSize>("window:resized", (p) => cb(p), { target: label }),
  onFocusChanged: (cb: (focused: boolean) => void, label: string = currentWindowLabel()): Promise<UnlistenFn> =>
    listen<{ focused: boolean }>("window:focused", (p) => cb(p.focused), { target: label }),
};
