import { useLayoutEffect, useRef } from "react";

// The things open in a notes view (a menu, a popover, the chat, the view itself), innermost last:
// Escape closes the last one only. A modal dialog takes its Escape first (it marks the event handled).
const layers: Array<{ close: () => void }> = [];

function onKey(e: KeyboardEvent) {
  if (e.key !== "Escape" || e.defaultPrevented || layers.length === 0) return;
  e.preventDefault();
  layers[layers.length - 1].close();
}

export function useEscapeLayer(open: boolean, close: () => void): void {
  const latest = useRef(close);
  latest.current = close;
  // At commit, so that an Escape pressed right after the layer shows already finds it.
  useLayoutEffect(() => {
    if (!open) return;
    const layer = { close: () => latest.current() };
    layers.push(layer);
    if (layers.length === 1) document.addEventListener("keydown", onKey);
    return () => {
      layers.splice(layers.indexOf(layer), 1);
      if (layers.length === 0) document.removeEventListener("keydown", onKey);
    };
  }, [open]);
}
