import type { CSSProperties } from "react";

export interface DorvLogoProps {
  size?: number;
  color?: string;
  // The dot runs on the ring itself instead of just inside it.
  fullRing?: boolean;
  // The dot slides back and forth across the centre instead of circling.
  sliding?: boolean;
  // Ring stroke, dot size (both in px) and the time of one turn.
  stroke?: number;
  dot?: number;
  cycleMs?: number;
  className?: string;
}

export function DorvLogo({ size = 35, color = "#fff", fullRing = false, sliding = false, stroke = 2, dot = 14 * (size / 35), cycleMs = 900, className }: DorvLogoProps) {
  const ring = size / 2 - stroke / 2;
  const orbit = fullRing ? ring : ring - dot / 2;
  const style = { width: size, height: size, "--orbit": `${orbit}px` } as CSSProperties;
  return (
    <span className={`dorv-logo${className ? ` ${className}` : ""}`} style={style} aria-hidden="true" data-testid="dorv-logo">
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`}>
        <circle cx={size / 2} cy={size / 2} r={ring} fill="none" stroke={color} strokeWidth={stroke} />
      </svg>
      <span className={sliding ? "dorv-logo-dot sliding" : "dorv-logo-dot"} style={{ width: dot, height: dot, background: color, animationDuration: `${cycleMs}ms` }} />
    </span>
  );
}

export function DorvBrand({ size = 35, color = "#fff" }: { size?: number; color?: string }) {
  return (
    // The word mark reads D, ring, RV in every language.
    <span className="dorv-brand" dir="ltr" style={{ fontSize: size, color }} aria-label="DORV">
      D<DorvLogo size={size * 0.8} color={color} />
      RV
    </span>
  );
}
