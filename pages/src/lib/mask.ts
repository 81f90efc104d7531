// Secrets never reach the console: every logged text, context and error goes through here.
const BEARER = /\bbearer\s+[A-Za-z0-9\-._~+/]+=*/gi;
// "eyJ" is how a JSON object's opening brace looks in base64url.
const JWT = /\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/g;
const API_KEY = /\bsk-[A-Za-z0-9_-]{12,}/g;
const QUERY_TOKEN = /\b(access_token|refresh_token|token)=[^&\s]*/gi;

const SECRET_KEY_WORDS = ["token", "password", "secret", "authorization", "cookie", "session", "apikey", "api_key", "refresh", "access"];
const MAX_DEPTH = 6;

export function maskText(text: string): string {
  return text
    .replace(BEARER, "Bearer [REDACTED]")
    .replace(JWT, "[REDACTED_JWT]")
    .replace(API_KEY, "[REDACTED_API_KEY]")
    .replace(QUERY_TOKEN, (_m, name: string) => `${name}=[REDACTED]`);
}

function isSecretKey(key: string): boolean {
  const lower = key.toLowerCase();
  return SECRET_KEY_WORDS.some((w) => lower.includes(w));
}

export function maskError(error: Error, depth = 0): { name: string; message: string; stack?: string } {
  void depth;
  return { name: error.name, message: maskText(error.message), stack: error.stack === undefined ? undefined : maskText(error.stack) };
}

export function maskValue(value: unknown, depth = 0): unknown {
  if (value === null || value === undefined) return value;
  if (typeof value === "number" || typeof value === "boolean") return value;
  if (typeof value === "bigint") return value.toString();
  if (typeof value === "string") return maskText(value);
  if (depth > MAX_DEPTH) return "[max-depth]";
  if (value instanceof Error) return maskError(value);
  if (Array.isArray(value)) return value.map((v) => maskValue(v, depth + 1));
  if (typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value as Record<string, unknown>)) out[k] = isSecretKey(k) ? "[REDACTED]" : maskValue(v, depth + 1);
    return out;
  }
  return maskText(String(value));
}
