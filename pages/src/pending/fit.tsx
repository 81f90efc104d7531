// Stand-in for the window-fitting helpers: their signatures, the simplest behaviour.
import { useEffect, useRef } from "react";
import { currentWindow } from "../api/windows";

export interface AutoResizeOptions {
  triggerResize: () => void;
  deps: unknown[];
  isRealtime?: boolean;
  initialDelayMs?: number;
  throttleMs?: number;
}

export function useAutoResize({ triggerResize, deps, initialDelayMs = 300 }: AutoResizeOptions): void {
  const latest = useRef(triggerResize);
  latest.current = triggerResize;
  useEffect(() => {
    const t = setTimeout(() => latest.current(), initialDelayMs);
    return () => clearTimeout(t);
  }, []);
  useEffect(() => latest.current(), deps);
}

export async function resizeCurrentWindow(width?: number, height?: number): Promise<void> {
  const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
  const w = width ?? size.width / scale;
  const h = height ?? size.height / scale;
  await currentWindow.setSize(Math.round(w * scale), Math.round(h * scale), "physical");
}

export const resizeWindowHeight = (height: number) => resizeCurrentWindow(undefined, height);
export const resizeWindowWidth = (width: number) => resizeCurrentWindow(width, undefined);

export async function liveResizeWindow(width: number, height: number): Promise<void> {
  const scale = await currentWindow.scaleFactor();
  await currentWindow.setSize(Math.round(width * scale), Math.round(height * scale), "physical");
}

export interface ResizeHandleProps {
  minWidth: number;
  maxWidth: number;
  minHeight: number;
  maxHeight: number;
  onResizeStart?: () => void;
}

export function ResizeHandle({ onResizeStart }: ResizeHandleProps) {
  return <div data-testid="resize-handle" title="Redimensionner" style={{ width: 40, height: 40, cursor: "nwse-resize" }} onMouseDown={() => onResizeStart?.()} />;
}
