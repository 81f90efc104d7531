import { autoUpdate, computePosition, flip, offset, shift } from "@floating-ui/dom";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export interface TooltipProps {
  label: string;
  children: ReactNode;
  // "end": beside the trigger on the side where lines end, right or left with the direction there.
  side?: "top" | "bottom" | "end";
}

// A hint over its trigger while the pointer is on it or it holds the focus. Placed by Floating UI,
// which finds room on the other side or along the edge in a small window.
export function Tooltip({ label, children, side = "top" }: TooltipProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const id = useId();

  useEffect(() => {
    const a = anchor.current;
    const t = tip.current;
    if (!open || !a || !t) return;
    const placement = side !== "end" ? side : getComputedStyle(a).direction === "rtl" ? "left" : "right";
    return autoUpdate(a, t, () => {
      void computePosition(a, t, { strategy: "fixed", placement, middleware: [offset(6), flip(), shift({ padding: 6 })] }).then(({ x, y }) => {
        Object.assign(t.style, { left: `${x}px`, top: `${y}px`, visibility: "visible" });
      });
    });
  }, [open, side]);

  return (
    <span
      ref={anchor}
      className="tooltip-anchor"
      onMouseEnter={() => setOpen(true)}
      onMouseLeave={() => setOpen(false)}
      onFocus={() => setOpen(true)}
      onBlur={() => setOpen(false)}
      onKeyDown={(e) => e.key === "Escape" && setOpen(false)}
    >
      {children}
      {open &&
        createPortal(
          <div ref={tip} id={id} role="tooltip" className="tooltip" style={{ position: "fixed", left: 0, top: 0, visibility: "hidden" }}>
            {label}
          </div>,
          document.body,
        )}
    </span>
  );
}
