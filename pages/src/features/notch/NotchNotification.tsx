import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { isBridgeAvailable, subscribe } from "../../api/core";
import { notchApi } from "../../api/notch";
import { canAnimate, ease } from "../../lib/easing";
import { NotchController, type NotchMessage } from "./notchController";

const kinds: Record<string, { color: string; icon: string }> = {
  success: { color: "#10b981", icon: "✓" },
  error: { color: "#f43f5e", icon: "✕" },
  warning: { color: "#f59e0b", icon: "!" },
  info: { color: "#0ea5e9", icon: "i" },
};

export function NotchNotification() {
  const [shown, setShown] = useState<NotchMessage | null>(null);
  // What the pill displays: kept while it animates out.
  const [last, setLast] = useState<NotchMessage | null>(null);
  const [controller] = useState(() => new NotchController(setShown));
  const pill = useRef<HTMLDivElement>(null);
  const area = useRef<HTMLDivElement>(null);
  const text = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    if (!isBridgeAvailable()) return () => controller.dispose();
    const stop = subscribe(() => notchApi.onNotification((m) => controller.notify(m)));
    return () => {
      stop();
      controller.dispose();
    };
  }, [controller]);

  useEffect(() => {
    if (shown) setLast(shown);
  }, [shown]);

  useLayoutEffect(() => {
    const p = pill.current, a = area.current, tx = text.current;
    if (!canAnimate(p) || !canAnimate(a) || !canAnimate(tx)) return;
    const width = `${tx.scrollWidth}px`;
    if (shown) {
      p.animate([{ transform: "scale(0)" }, { transform: "scale(1)" }], { duration: 250, easing: ease["power3.out"], fill: "forwards" });
      a.animate([{ width: "0px" }, { width }], { duration: 300, delay: 150, easing: ease["power3.inOut"], fill: "both" });
      tx.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 250, delay: 250, easing: ease["power2.out"], fill: "both" });
    } else if (last) {
      tx.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 150, easing: ease["power2.in"], fill: "forwards" });
      a.animate([{ width }, { width: "0px" }], { duration: 200, delay: 50, easing: ease["power3.inOut"], fill: "forwards" });
      p.animate([{ transform: "scale(1)" }, { transform: "scale(0)" }], { duration: 200, delay: 150, easing: ease["power3.in"], fill: "forwards" });
    }
  }, [shown]);

  const m = shown ?? last;
  const kind = kinds[m?.notifType ?? "info"] ?? kinds.info;
  return (
    <div className="notch-root">
      <div
        ref={pill}
        className={shown ? "notch-pill shown" : "notch-pill"}
        data-testid="notch-pill"
        data-type={m?.notifType}
        style={{ pointerEvents: shown ? "auto" : "none", transform: m ? undefined : "scale(0)" }}
        onClick={() => controller.hide()}
      >
        <span className="notch-icon" style={{ background: kind.color }} aria-hidden="true">
          {kind.icon}
        </span>
        <div ref={area} className="notch-text-area">
          <span ref={text} className="notch-text" data-testid="notch-text">
            {m?.message}
          </span>
        </div>
      </div>
    </div>
  );
}
