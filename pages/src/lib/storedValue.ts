// What an earlier run left in the browser's storage may be damaged, hand-edited or from another build:
// a reader takes what it can use and leaves the rest to its default, and says so once a page load.
import { logger } from "./logger";

// No value this program writes comes near this; anything longer is not read at all.
export const STORED_LIMIT = 1_000_000;

const reported = new Set<string>();

// One line per key and page load, however often the key is read.
export function reportBadStored(key: string, problem: string): void {
  if (reported.has(key)) return;
  reported.add(key);
  logger.warn(`Stored value of "${key}" not used (${problem}); its default stands`);
}

// Tests start each case as a fresh page load.
export function forgetBadStoredReports(): void {
  reported.clear();
}

type Reader = Pick<Storage, "getItem">;

// The text under the key; null when there is none, storage cannot be read or the text is too long.
export function readStoredText(key: string, storage: Reader | undefined = globalStorage()): string | null {
  let raw: string | null;
  try {
    raw = storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
  if (raw !== null && raw.length > STORED_LIMIT) {
    reportBadStored(key, `${raw.length} characters`);
    return null;
  }
  return raw;
}

// The parsed value under the key; undefined when there is none or it is no JSON.
export function readStoredJson(key: string, storage?: Reader): unknown {
  const raw = readStoredText(key, storage);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    reportBadStored(key, "not JSON");
    return undefined;
  }
}

// A stored text that must be one of a few names: anything else is reported and gives null.
export function readStoredChoice<T extends string>(key: string, choices: readonly T[], storage?: Reader): T | null {
  const raw = readStoredText(key, storage);
  if (raw === null) return null;
  if ((choices as readonly string[]).includes(raw)) return raw as T;
  reportBadStored(key, "not a known value");
  return null;
}

export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function globalStorage(): Reader | undefined {
  try {
    return typeof localStorage !== "undefined" ? localStorage : undefined;
  } catch {
    return undefined;
  }
}
