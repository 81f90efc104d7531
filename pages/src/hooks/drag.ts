import { useEffect, useRef } from "react";
import { dockApi } from "../api/dock";
import { hudDragApi } from "../api/hud";
import { logger } from "../lib/logger";

export interface DragSender {
  start(x: number, y: number): Promise<unknown>;
  move(x: number, y: number): Promise<unknown>;
  end(): Promise<unknown>;
  failed: { start: string; move: string; end: string };
}

export interface FrameClock {
  request(cb: () => void): number;
  cancel(id: number): void;
}

const browserClock: FrameClock = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
};

// The back end moves windows in physical screen pixels.
export const physical = (screen: number, ratio: number) => screen * (ratio || 1);

// One drag: every move replaces the pending position, and at most one is sent per animation frame.
export class DragController {
  private pending: { x: number; y: number } | null = null;
  private frame: number | null = null;
  private active = false;

  constructor(
    private readonly sender: DragSender,
    private readonly clock: FrameClock = browserClock,
    private readonly ratio: () => number = () => window.devicePixelRatio,
  ) {}

  get dragging(): boolean {
    return this.active;
  }

  start(screenX: number, screenY: number): void {
    this.active = true;
    const r = this.ratio();
    this.sender.start(physical(screenX, r), physical(screenY, r)).catch((e) => logger.error(this.sender.failed.start, {}, e));
  }

  move(screenX: number, screenY: number): void {
    if (!this.active) return;
    const r = this.ratio();
    this.pending = { x: physical(screenX, r), y: physical(screenY, r) };
    if (this.frame !== null) return;
    this.frame = this.clock.request(() => {
      this.frame = null;
      const p = this.pending;
      this.pending = null;
      if (p) this.sender.move(p.x, p.y).catch((e) => logger.error(this.sender.failed.move, {}, e));
    });
  }

  end(): void {
    if (!this.active) return;
    this.active = false;
    if (this.frame !== null) this.clock.cancel(this.frame);
    this.frame = null;
    this.pending = null;
    this.sender.end().catch((e) => logger.error(this.sender.failed.end, {}, e));
  }
}

export const hudDragSender: DragSender = {
  start: hudDragApi.dragStart,
  move: hudDragApi.dragMove,
  end: hudDragApi.dragEnd,
  failed: { start: "❌ Failed to start HUD drag:", move: "❌ Failed to move HUD:", end: "❌ Failed to end HUD drag:" },
};

export type DockLabel = "listen" | "input" | "context";

export function dockDragSender(label: DockLabel): DragSender {
  return {
    start: (x, y) => dockApi.dragStart(label, x, y),
    move: (x, y) => dockApi.dragMove(label, x, y),
    end: () => dockApi.dragEnd(label),
    failed: { start: "❌ Failed to start window dock drag:", move: "❌ Failed to move window dock drag:", end: "❌ Failed to end window dock drag:" },
  };
}

// Presses that start a drag: the main bar drags from anywhere but a "no-drag" element, the tool
// windows only from their "draggable-area".
export function startsDrag(target: EventTarget | null, mode: "hud" | "dock"): boolean {
  const el = target instanceof Element ? target : null;
  if (mode === "hud") return !el?.closest(".no-drag");
  return !!el?.closest(".draggable-area") && !el?.closest(".no-drag");
}

// Installs a window-wide drag; `onDragging` hears the tool windows' dragging flag.
export function useWindowDrag(sender: DragSender | null, mode: "hud" | "dock", onDragging?: (dragging: boolean) => void): void {
  const flag = useRef(onDragging);
  flag.current = onDragging;
  useEffect(() => {
    if (!sender) return;
    const drag = new DragController(sender);
    const down = (e: MouseEvent) => {
      if (e.button !== 0 || !startsDrag(e.target, mode)) return;
      e.preventDefault();
      drag.start(e.screenX, e.screenY);
      flag.current?.(true);
    };
    const move = (e: MouseEvent) => drag.move(e.screenX, e.screenY);
    const up = (e: MouseEvent) => {
      if (e.button !== 0 || !drag.dragging) return;
      drag.end();
      flag.current?.(false);
    };
    document.addEventListener("mousedown", down);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      document.removeEventListener("mousedown", down);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      if (drag.dragging) drag.end();
    };
  }, [sender, mode]);
}
