// Product analytics. The project key and host are build settings; without a key there is no client and
// nothing leaves the page. With one, only named events and crash reports are sent, through the logger's
// masking: no automatic capture, no page views, no recordings, no code fetched from the service.
import { logger } from "./logger";
import { maskValue } from "./mask";

export type AnalyticsValue = null | boolean | number | string;
export type AnalyticsProperties = Record<string, AnalyticsValue>;

export interface AnalyticsClient {
  capture(event: string, properties: AnalyticsProperties): Promise<void>;
  captureException(error: unknown, properties: Record<string, unknown>): Promise<void>;
  reset(): void;
}

const BLOCKED_KEY_WORDS = ["email", "token", "password", "prompt", "content", "text"];
// Properties of the pages' own events whose names hold a blocked word but which carry a count or a
// flag, never a text: they are kept when their value is a number or a boolean.
const COUNT_AND_FLAG_KEYS = new Set(["contentLength", "isFollowUpPrompt"]);

export function sanitizeEvent(name: string, properties: Record<string, unknown> = {}): { event: string; properties: AnalyticsProperties } | null {
  const event = String(name ?? "").trim().slice(0, 64);
  if (!event) return null;
  const out: AnalyticsProperties = {};
  for (const [rawKey, value] of Object.entries(properties).slice(0, 16)) {
    const key = rawKey.trim().slice(0, 48);
    if (!key) continue;
    // "context" holds "text" but names no user text: the pages' own `context` and `hasListenContext`
    // properties would otherwise never leave the page.
    const lower = key.toLowerCase().replaceAll("context", "");
    const countOrFlag = COUNT_AND_FLAG_KEYS.has(key) && (typeof value === "number" || typeof value === "boolean");
    if (!countOrFlag && BLOCKED_KEY_WORDS.some((w) => lower.includes(w))) continue;
    if (value === null || typeof value === "boolean" || typeof value === "number") out[key] = value;
    else if (typeof value === "string") out[key] = value.slice(0, 120);
  }
  return { event, properties: out };
}

function randomId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : Math.random().toString(36).slice(2);
}

// A bare sender for the service's capture endpoint: events are anonymous and never build a person profile.
export function createHttpClient(key: string, host: string, send: typeof fetch = fetch): AnalyticsClient {
  let distinctId = randomId();
  const common = { environment: "production", release: import.meta.env.VITE_DORV_VERSION, $process_person_profile: false };
  const post = async (event: string, properties: Record<string, unknown>) => {
    const response = await send(`${host.replace(/\/+$/, "")}/capture/`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ api_key: key, event, distinct_id: distinctId, properties: { ...common, ...properties } }),
    });
    if (!response.ok) throw new Error(`analytics answered ${response.status}`);
  };
  return {
    capture: (event, properties) => post(event, properties),
    captureException: (error, properties) => {
      const e = maskValue(error instanceof Error ? error : new Error(String(error))) as { name: string; message: string; stack?: string };
      return post("$exception", { $exception_type: e.name, $exception_message: e.message, $exception_stack: e.stack ?? null, ...(maskValue(properties) as object) });
    },
    reset: () => {
      distinctId = randomId();
    },
  };
}

let client: AnalyticsClient | null = null;

export function initAnalytics(key = import.meta.env.VITE_DORV_ANALYTICS_KEY ?? "", host = import.meta.env.VITE_DORV_ANALYTICS_HOST ?? ""): void {
  client = key && host ? createHttpClient(key, host) : null;
}

export function setAnalyticsClient(c: AnalyticsClient | null): void {
  client = c;
}

export function trackEvent(name: string, properties: Record<string, unknown> = {}): void {
  const clean = sanitizeEvent(name, properties);
  if (!clean) return;
  logger.debug("📊 PRODUCT_TELEMETRY", { event: clean.event, properties: clean.properties, at: new Date().toISOString() });
  if (!client) return;
  try {
    client.capture(clean.event, clean.properties).catch(() => logger.debug("Telemetry event dropped"));
  } catch {
    logger.debug("Telemetry event dropped");
  }
}

export function reportException(error: unknown, properties: Record<string, unknown>): Promise<void> {
  if (!client) return Promise.resolve();
  try {
    return client.captureException(error, properties);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function resetAnalytics(): void {
  client?.reset();
}

// Uncaught exceptions and unhandled promise rejections of the page are reported as exceptions, masked
// like every report; a failed report is logged and goes no further. Returns the way to stop.
export function captureUncaughtErrors(target: Pick<Window, "addEventListener" | "removeEventListener"> = window): () => void {
  const report = (error: unknown, source: string) =>
    reportException(error, { source }).catch((e) => logger.warn("Failed to report to PostHog:", { error: String(e) }));
  const onError = (e: ErrorEvent) => void report(e.error ?? e.message, "uncaught_exception");
  const onRejection = (e: PromiseRejectionEvent) => void report(e.reason, "unhandled_rejection");
  target.addEventListener("error", onError as EventListener);
  target.addEventListener("unhandledrejection", onRejection as EventListener);
  return () => {
    target.removeEventListener("error", onError as EventListener);
    target.removeEventListener("unhandledrejection", onRejection as EventListener);
  };
}
