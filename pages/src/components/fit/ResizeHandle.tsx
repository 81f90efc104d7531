import { useEffect, useRef, type MouseEvent as ReactMouseEvent } from "react";
import { currentWindow } from "../../api/windows";
import { useI18n } from "../../i18n/useI18n";
import { liveResizeWindow } from "./resizeWindow";
import "./ResizeHandle.css";

export interface ResizeHandleProps {
  minWidth: number;
  maxWidth: number;
  minHeight: number;
  maxHeight: number;
  onResizeStart?: () => void;
}

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

interface Drag {
  startX: number;
  startY: number;
  // Null until the window's size has been read; moves before that are kept for the first frame.
  size: { width: number; height: number } | null;
  pointer: { x: number; y: number };
  frame: number | null;
}

// The grip in the window's bottom-right corner: dragging it sizes the window by the pointer's travel,
// within the bounds, one size per animation frame.
export function ResizeHandle({ minWidth, maxWidth, minHeight, maxHeight, onResizeStart }: ResizeHandleProps) {
  const { t } = useI18n();
  const bounds = useRef({ minWidth, maxWidth, minHeight, maxHeight });
  bounds.current = { minWidth, maxWidth, minHeight, maxHeight };
  const drag = useRef<Drag | null>(null);
  const stop = useRef<(() => void) | null>(null);

  useEffect(() => () => stop.current?.(), []);

  const apply = (d: Drag) => {
    d.frame = null;
    if (!d.size) return;
    const b = bounds.current;
    void liveResizeWindow(
      clamp(d.size.width + d.pointer.x - d.startX, b.minWidth, b.maxWidth),
      clamp(d.size.height + d.pointer.y - d.startY, b.minHeight, b.maxHeight),
    );
  };

  const onMouseDown = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    stop.current?.();
    const d: Drag = { startX: e.screenX, startY: e.screenY, size: null, pointer: { x: e.screenX, y: e.screenY }, frame: null };
    drag.current = d;
    onResizeStart?.();
    void Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()])
      .then(([inner, scale]) => {
        d.size = { width: inner.width / scale, height: inner.height / scale };
        if (drag.current === d && (d.pointer.x !== d.startX || d.pointer.y !== d.startY)) apply(d);
      })
      .catch(() => {
        if (drag.current === d) stop.current?.();
      });
    const move = (ev: MouseEvent) => {
      d.pointer = { x: ev.screenX, y: ev.screenY };
      if (d.frame === null) d.frame = requestAnimationFrame(() => apply(d));
    };
    const up = (ev: MouseEvent) => {
      d.pointer = { x: ev.screenX, y: ev.screenY };
      // The last move still counts: the window ends where the pointer was let go.
      if (d.frame !== null) {
        cancelAnimationFrame(d.frame);
        apply(d);
      }
      stop.current?.();
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    stop.current = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      if (d.frame !== null) cancelAnimationFrame(d.frame);
      d.frame = null;
      if (drag.current === d) drag.current = null;
      stop.current = null;
    };
  };

  const tooltip = t("common", "resize", "Resize");
  return (
    <div className="resize-handle no-drag" title={tooltip} aria-label={tooltip} role="separator" onMouseDown={onMouseDown} data-testid="resize-handle">
      <svg width="40" height="40" viewBox="0 0 40 40" aria-hidden="true">
        <path d="M34 16 A18 18 0 0 1 16 34" fill="none" stroke="currentColor" strokeWidth="2.5" strokeLinecap="round" />
      </svg>
    </div>
  );
}
