// The Listen session's test kit: a session over the mock bridge with its toasts, analytics events and
// fit requests recorded, made afresh for each case of the files that import it.
import { afterEach, beforeAll, beforeEach, vi } from "vitest";
import { conversationService } from "../../api/conversations";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage, translate } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import type { ToastAction } from "../../lib/toast";
import { ListenSession } from "./listenSession";

export let backend: MockBackend;
export let session: ListenSession;
export let toasts: Array<{ type: string; message: string; duration?: number; action?: ToastAction }>;
export let events: Array<{ event: string; properties: Record<string, unknown> }>;
export let source: string;
// A case that hears another audio source than the microphone.
export function setSource(next: string) {
  source = next;
}
export let fits: number[];

export const flush = () => vi.advanceTimersByTimeAsync(0);
export const emit = async (event: string, payload: unknown = null, target: string | null = null) => {
  backend.emit(event, payload, target);
  await flush();
};
export const args = (command: string) => backend.callsOf(command) as Array<Record<string, unknown>>;
export const tracked = (name: string) => events.filter((e) => e.event === name).map((e) => e.properties);
export const pending = () => {
  let settle!: { ok: (v: unknown) => void; fail: (e: unknown) => void };
  const promise = new Promise((ok, fail) => (settle = { ok, fail }));
  return { promise, ...settle };
};
export const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);
export const longLine = "Tell me about a project you are proud of and why it mattered.";

export function make() {
  session = new ListenSession({
    text: (ns, key, fallback) => translate("en", ns, key, fallback),
    toast: {
      success: (message, duration) => toasts.push({ type: "success", message, duration }),
      error: (message, duration) => toasts.push({ type: "error", message, duration }),
      warning: (message, duration, action) => toasts.push({ type: "warning", message, duration, action }),
      info: (message, duration) => toasts.push({ type: "info", message, duration }),
    },
    conversations: {
      createConversation: (title, type, first) => conversationService.createConversation(title, type, first),
      addMessage: (id, m) => conversationService.addMessage(id, m),
      generateTitle: async (messages) => conversationService.generateSmartTitle(messages),
    },
    audioSource: () => source,
    fitLater: (ms) => fits.push(ms),
  });
  session.start();
}

beforeAll(async () => {
  await loadLanguage("en");
});

beforeEach(async () => {
  vi.useFakeTimers({ now: T0 });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
  toasts = [];
  events = [];
  fits = [];
  source = "mic";
  setAnalyticsClient({
    capture: async (event, properties) => void events.push({ event, properties }),
    captureException: async () => {},
    reset: () => {},
  });
  backend = new MockBackend();
  backend.install("listen");
  let conversations = 0;
  let messages = 0;
  backend
    .reply("get_microphone_status", "granted")
    .reply("request_microphone_access", true)
    .reply("open_settings_pane", null)
    .reply("get_auth_state", { isAuthenticated: true, token: "tok" })
    .reply("start_realtime_session", null)
    .reply("stop_realtime_session", null)
    .reply("pause_realtime_session", null)
    .reply("resume_realtime_session", null)
    .reply("get_listen_context", { description: "", screenContext: "" })
    .reply("set_preferred_language", null)
    .reply("generate_note_from_transcript", null)
    .reply("create_note", (a: Record<string, unknown>) => ({ id: "n1", ...a }))
    .reply("close_listen_window", null)
    .reply("plugin:window|set_ignore_cursor_events", null)
    .reply("plugin:window|set_focusable", null)
    .reply("create_conversation", (a: { title: string; conversationType: string; initialMessage?: Record<string, unknown> }) => ({
      id: `c${++conversations}`,
      title: a.title,
      type: a.conversationType,
      createdAt: T0,
      updatedAt: T0,
      totalTokens: 0,
      noteIds: null,
      tags: null,
      pinned: false,
      messages: a.initialMessage ? [{ id: `m${++messages}`, conversationId: `c${conversations}`, ...a.initialMessage }] : [],
    }))
    .reply("add_message", (a: { conversationId: string; message: Record<string, unknown> }) => ({ id: `m${++messages}`, conversationId: a.conversationId, ...a.message }));
  make();
  await flush();
});

afterEach(() => {
  session.dispose();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// A session opened by this page: started, connected, with the given finals heard.
export async function live(...finals: string[]) {
  const starting = session.startListening();
  await emit("realtime:connected");
  await starting;
  for (const text of finals) await emit("realtime:transcript-final", { text, isFinal: true });
}

