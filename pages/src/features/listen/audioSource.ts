// The audio source a session starts with, the override that forces it, and the detection mode the
// idle bar offers over it.
import { realtimeApi } from "../../api/realtime";
import { logger } from "../../lib/logger";
import { readStoredText, reportBadStored } from "../../lib/storedValue";

export type AudioSource = "system" | "mic" | "mix";
export const OVERRIDE_KEY = "dorv.listen.debug.audioSourceOverride";

// Anything but the three names (trimmed, any case) is no override.
export function parseOverride(value: unknown): AudioSource | null {
  if (typeof value !== "string") return null;
  const v = value.trim().toLowerCase();
  return v === "system" || v === "mic" || v === "mix" ? v : null;
}

function storedOverride(): string | null {
  const raw = readStoredText(OVERRIDE_KEY);
  if (raw !== null && parseOverride(raw) === null) reportBadStored(OVERRIDE_KEY, "not an audio source");
  return raw;
}

// The build-time switch wins over the browser-storage one.
export function audioSourceOverride(buildValue: unknown = import.meta.env.VITE_DORV_AUDIO_SOURCE_OVERRIDE, stored: unknown = storedOverride()): AudioSource | null {
  return parseOverride(buildValue) ?? parseOverride(stored);
}

export type DetectionMode = "free" | "interview";
export const modeOf = (source: string): DetectionMode => (source === "system" ? "interview" : "free");

// The mode's listen context follows only a stored choice.
export async function chooseMode(mode: DetectionMode, setAudioSource: (v: string) => Promise<boolean>): Promise<boolean> {
  const stored = await setAudioSource(mode === "interview" ? "system" : "mic");
  if (stored) await realtimeApi.updateListenContext({ mode: mode === "interview" ? "interview" : "general" }).catch((e) => logger.error("❌ Listen mode sync failed:", {}, e));
  return stored;
}

// Brings the stored source in line once per page life: to the override when there is one, else a stored
// "mix" to "mic". A refused change is tried again on the next change of the stored source.
export class AudioSourceNormaliser {
  private done = false;
  private running = false;
  // The stored source a refused switch left in place: the store's own undo is no later change.
  private refusedAt: string | null = null;

  constructor(private readonly override: AudioSource | null) {}

  async check(stored: string, setAudioSource: (v: string) => Promise<boolean>): Promise<void> {
    if (this.done || this.running || stored === this.refusedAt) return;
    const target = this.override !== null ? (this.override !== stored ? this.override : null) : stored === "mix" ? "mic" : null;
    if (target === null) {
      this.done = true;
      return;
    }
    this.running = true;
    try {
      this.done = await setAudioSource(target);
      this.refusedAt = this.done ? null : stored;
    } catch (e) {
      this.refusedAt = stored;
      logger.error("❌ Audio source normalisation failed:", {}, e);
    } finally {
      this.running = false;
    }
  }
}
