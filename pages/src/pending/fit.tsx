import { useEffect, useRef, type DependencyList } from "react";
import { currentWindow } from "../api/windows";
import { logger } from "../lib/logger";

export interface AutoResizeOptions {
  triggerResize: () => void;
  deps: DependencyList;
  isRealtime?: boolean;
  initialDelayMs?: number;
  throttleMs?: number;
}

// Stand-in: once after mount, then on every change of deps, throttled while isRealtime.
export function useAutoResize({ triggerResize, deps, isRealtime = false, initialDelayMs = 300, throttleMs = 100 }: AutoResizeOptions): void {
  const latest = useRef(triggerResize);
  latest.current = triggerResize;
  const last = useRef(0);
  const trailing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(false);

  useEffect(() => {
    const t = setTimeout(() => latest.current(), initialDelayMs);
    return () => {
      clearTimeout(t);
      if (trailing.current) clearTimeout(trailing.current);
    };
  }, [initialDelayMs]);

  useEffect(() => {
    if (!mounted.current) {
      mounted.current = true;
      return;
    }
    const fire = () => {
      last.current = Date.now();
      trailing.current = null;
      latest.current();
    };
    if (!isRealtime) return fire();
    const since = Date.now() - last.current;
    if (since >= throttleMs) return fire();
    if (trailing.current) clearTimeout(trailing.current);
    trailing.current = setTimeout(fire, throttleMs - since);
  }, deps);
}

// Stand-in: sets the size in physical pixels; an absent dimension keeps its current value.
export async function resizeCurrentWindow(width?: number, height?: number): Promise<void> {
  try {
    const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
    const w = width ?? size.width / scale;
    const h = height ?? size.height / scale;
    await currentWindow.setSize(Math.round(w * scale), Math.round(h * scale), "physical");
  } catch (e) {
    logger.error("❌ Window resize failed", { width, height }, e);
  }
}

export const resizeWindowHeight = (height: number) => resizeCurrentWindow(undefined, height);

export interface ResizeHandleProps {
  minWidth: number;
  maxWidth: number;
  minHeight: number;
  maxHeight: number;
  onResizeStart?: () => void;
}

// Stand-in: the grip, which only reports that a resize started.
export function ResizeHandle({ onResizeStart }: ResizeHandleProps) {
  return <div className="resize-handle" title="Redimensionner" style={{ position: "absolute", insetInlineEnd: 0, bottom: 0, width: 40, height: 40, cursor: "nwse-resize" }} onMouseDown={() => onResizeStart?.()} />;
}
