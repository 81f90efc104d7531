import { translate } from "../i18n/translate";
import { interfaceLanguage } from "./language";

// Order matters: a text that holds CLAUDE_UNAUTHORIZED must find it before UNAUTHORIZED.
export const serviceErrorCodes = [
  { code: "OPENAI_API_KEY_UNAUTHORIZED", key: "openai_api_key_unauthorized", english: "OpenAI key rejected" },
  { code: "OPENAI_ACCESS_FORBIDDEN", key: "openai_access_forbidden", english: "OpenAI access denied" },
  { code: "CLAUDE_UNAUTHORIZED", key: "claude_unauthorized", english: "Claude authentication failed. Please try again." },
  { code: "CLAUDE_RATE_LIMITED", key: "claude_rate_limited", english: "Claude is temporarily rate limited. Please try again shortly." },
  { code: "CLAUDE_REQUEST_REJECTED", key: "claude_request_rejected", english: "Claude could not process this request. Please try again." },
  { code: "CLAUDE_UNAVAILABLE", key: "claude_unavailable", english: "Claude is temporarily unavailable. Please try again." },
  { code: "UNAUTHORIZED", key: "unauthorized", english: "Your session has expired. Please sign in again." },
] as const;

export function errorText(key: string, english: string): string {
  return translate(interfaceLanguage(), "errors", key, english);
}

// What a failure says, wherever it was caught (the bridge, a service, a page): a text as it is, an
// error's message, an object's message or else its JSON text, any other value as text. A blank one says
// nothing, so that the caller's own text shows instead of an empty box.
export function rejectionText(error: unknown): string {
  const text = anyText(error);
  return text.trim() ? text : "";
}

function anyText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return "";
  if (typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      return JSON.stringify(error) ?? String(error);
    } catch {
      return String(error);
    }
  }
  return String(error);
}

export function describeServiceError(raw: string | null | undefined): string | undefined {
  if (!raw) return undefined;
  const exact = serviceErrorCodes.find((c) => c.code === raw);
  if (exact) return errorText(exact.key, exact.english);
  const upper = raw.trim().toUpperCase();
  const trimmed = serviceErrorCodes.find((c) => c.code === upper);
  if (trimmed) return errorText(trimmed.key, trimmed.english);
  const inside = serviceErrorCodes.find((c) => upper.includes(c.code));
  return inside ? errorText(inside.key, inside.english) : undefined;
}

const networkWords = ["network", "fetch failed", "timeout", "timed out", "econnrefused", "enotfound", "failed to fetch"];

export function isNetworkError(raw: string): boolean {
  const lower = raw.toLowerCase();
  return networkWords.some((w) => lower.includes(w));
}

const networkUnreachable = () => errorText("network_unreachable", "Unable to connect right now. Check your internet connection.");

export function askErrorText(error: unknown): string {
  const raw = rejectionText(error);
  return describeServiceError(raw) ?? (isNetworkError(raw) ? networkUnreachable() : errorText("text_send_failed", "Error sending the message."));
}

export function visionErrorText(error: unknown): string {
  const raw = rejectionText(error);
  const described = describeServiceError(raw);
  if (described) return described;
  if (isNetworkError(raw)) return networkUnreachable();
  if (/permission|not allowed|denied/i.test(raw)) return errorText("vision_screen_access_denied", "Screen access denied. Check permissions then retry.");
  return errorText("vision_analysis_error", "An error occurred while analyzing the screen.");
}

export function listenAnswerErrorText(error: unknown): string {
  const raw = rejectionText(error);
  if (raw && isNetworkError(raw)) return networkUnreachable();
  return errorText("listen_answer_error", "An error occurred during the response.");
}

export function listenStartErrorText(error: unknown): string {
  switch (rejectionText(error)) {
    case "system_audio_start_failed":
      return errorText("listen_system_audio_failed", "System audio couldn't start. Check permissions then retry.");
    case "mic_capture_start_failed":
      return errorText("listen_mic_capture_failed", "Couldn't start the microphone. Check permissions then retry.");
    case "Session already active":
      return errorText("listen_already_active", "Listen is already active.");
    default:
      return errorText("listen_start_failed", "Failed to start Listen.");
  }
}
