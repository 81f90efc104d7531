// What the Listen bar shows of the session: its status line, the elapsed time, the level meter, and
// the height the window fits to.
import type { ListenState } from "./listenSession";

export interface StatusLine {
  key: string;
  fallback: string;
  colour: "amber" | "green" | "grey";
  pulsing: boolean;
}

export function statusLine(s: Pick<ListenState, "isStarting" | "isPaused" | "isAnswering" | "isListening">): StatusLine {
  if (s.isStarting) return { key: "starting", fallback: "Starting...", colour: "amber", pulsing: true };
  if (s.isPaused) return { key: "status_paused", fallback: "Paused", colour: "amber", pulsing: false };
  if (s.isAnswering) return { key: "status_responding", fallback: "Dorv responding...", colour: "green", pulsing: true };
  if (s.isListening) return { key: "status_listening", fallback: "Dorv listening...", colour: "green", pulsing: true };
  return { key: "status_ready", fallback: "Ready", colour: "grey", pulsing: false };
}

const two = (n: number) => String(n).padStart(2, "0");
// Minutes are not capped at 99.
export const formatElapsed = (seconds: number) => `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;

export const METER_BARS = 128;
const weights = Array.from({ length: METER_BARS }, (_, i) => 0.55 + 0.45 * Math.abs(Math.sin(2.4 * i)));
const floors = Array.from({ length: METER_BARS }, (_, i) => 0.12 + 0.28 * Math.abs(Math.sin(0.7 * i + 1.3)));

// Each bar's vertical scale for a smoothed level; flat (each bar at its floor) when not live.
export function meterScales(micLevel: number, live: boolean): number[] {
  const intensity = live ? Math.min(1, 3 * Math.sqrt(Math.max(0, micLevel))) : 0;
  return weights.map((w, i) => Math.min(1, Math.max(floors[i], intensity * w)));
}

export const FIT_MIN_HEIGHT = 400;
export const FIT_MAX_HEIGHT = 480;

// The title bar (32 when there is none), the content's full height and a margin, within the fit's bounds.
export function listenHeightTarget(titleBarHeight: number | null, contentScrollHeight: number): number {
  const target = (titleBarHeight ?? 32) + contentScrollHeight + 16;
  return Math.min(FIT_MAX_HEIGHT, Math.max(FIT_MIN_HEIGHT, target));
}

// Small differences are left alone, so the window does not twitch as text reflows.
export const needsResize = (target: number, currentHeight: number) => Math.abs(target - currentHeight) > 5;

export const LISTEN_WIDTH = 600;
export const TRANSLATION_WIDTH = 880;
