import { useEffect, useRef, type RefObject } from "react";
import { SCRAMBLE_GLYPHS } from "./scramble";
import { clipEdges, clipPolygon, columnOffsets, easeInOut, overlayTop, REGLYPH_SHARE, VISIBLE_SHARE, WIPE_MS, WIPE_ROWS, wipeColumns } from "./wipe";

const glyph = () => SCRAMBLE_GLYPHS[Math.floor(Math.random() * SCRAMBLE_GLYPHS.length)];

// Drawn frame by frame outside the view's renders: a few hundred cells change at every frame.
export function GlitchWipe({ screen }: { screen: RefObject<HTMLElement> }) {
  const band = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const overlay = band.current;
    const target = screen.current;
    if (!overlay || !target) return;
    const width = window.innerWidth;
    const height = window.innerHeight;
    const columns = wipeColumns(width);
    const offsets = columnOffsets(columns);
    overlay.style.gridTemplateColumns = `repeat(${columns}, 1fr)`;
    const cells: HTMLSpanElement[] = [];
    for (let i = 0; i < columns * WIPE_ROWS; i++) {
      const cell = document.createElement("span");
      cell.textContent = glyph();
      overlay.appendChild(cell);
      cells.push(cell);
    }
    const draw = (p: number) => {
      overlay.style.transform = `translateY(${overlayTop(p, height)}px)`;
      target.style.clipPath = clipPolygon(clipEdges(p, height, offsets), width, height);
      for (const cell of cells) {
        const shown = Math.random() < VISIBLE_SHARE;
        cell.style.visibility = shown ? "visible" : "hidden";
        if (shown && Math.random() < REGLYPH_SHARE) cell.textContent = glyph();
      }
    };
    let start: number | null = null;
    let frame = 0;
    const tick = (now: number) => {
      start ??= now;
      const p = easeInOut((now - start) / WIPE_MS);
      draw(p);
      if (p < 1) frame = requestAnimationFrame(tick);
      else {
        target.style.clipPath = "inset(100% 0 0 0)";
        overlay.style.visibility = "hidden";
      }
    };
    draw(0);
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      overlay.replaceChildren();
    };
  }, [screen]);

  return <div ref={band} className="tutorial-wipe" data-testid="tutorial-wipe" aria-hidden="true" />;
}
