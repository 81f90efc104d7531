// One method per back-end command and event; callers get the rejection text unchanged.
import { emit, emitTo, invoke, listen, listenToCurrentWindow, type UnlistenFn } from "../bridge/ipc";
import { logger } from "../lib/logger";
import {
  type AppSettings,
  type ConversationFilter,
  type ConversationRecord,
  type MessageRecord,
  type Note,
  type StoredConversation,
  type StoredMessage,
  generateSmartTitle,
  matchesFilter,
  toConversationRecord,
  toMessageRecord,
  toNewConversationMessage,
} from "./records";

type Listener<T> = (payload: T) => void;
const on = <T>(event: string) => (cb: Listener<T>): Promise<UnlistenFn> => listen<T>(event, (p) => cb(p));
const onBare = (event: string) => (cb: () => void): Promise<UnlistenFn> => listen(event, () => cb());

export const notesApi = {
  getNotes: () => invoke<Note[]>("get_notes"),
  createNote: (args: { title: string; content: string; tags?: string; noteType?: string; status?: string; transcript?: string; duration?: number }) =>
    invoke<Note>("create_note", args),
  updateNote: (id: string, fields: Record<string, unknown>) => invoke<Note>("update_note", { id, ...fields }),
  deleteNote: (id: string) => invoke<void>("delete_note", { id }),
  cleanupOldNotes: (days: number) => invoke<number>("cleanup_old_notes", { autoDeleteDays: days }),
  generateNoteFromTranscript: (transcript: string, token: string, durationSec: number, sessionStartedAt: number) =>
    invoke<void>("generate_note_from_transcript", { transcript, token, durationSec, sessionStartedAt }),
  searchNotes: (query: string) => invoke<Note[]>("search_notes", { query }),
  filterNotes: (noteType?: string, status?: string) => invoke<Note[]>("filter_notes", { noteType, status }),
  getAutomaticNotes: () => invoke<Note[]>("get_automatic_notes"),
  getManualNotes: () => invoke<Note[]>("get_manual_notes"),
  clearAllNotes: () => invoke<number>("clear_all_notes"),
  onNoteCreated: on<Note>("notes:created"),
  onNoteUpdated: on<Note>("notes:updated"),
  onNoteDeleted: on<{ id: string }>("notes:deleted"),
  onNotesCleared: on<number>("notes:cleared"),
  onNotesCleanup: on<number>("notes:cleanup"),
};

export const notesService = {
  createManualNote(title: string, content: string, tags: string[] = []) {
    const args: Parameters<typeof notesApi.createNote>[0] = { title, content, noteType: "manual", status: "ready" };
    if (tags.length > 0) args.tags = tags.join(",");
    return notesApi.createNote(args);
  },
  async getNote(id: string): Promise<Note | null> {
    return (await notesApi.getNotes()).find((n) => n.id === id) ?? null;
  },
  getAllNotes: () => notesApi.getNotes(),
  updateNote(id: string, note: Partial<Note>) {
    const fields: Record<string, unknown> = {};
    for (const key of ["title", "content", "tags", "status", "transcript", "duration", "favorite", "archived", "color", "typeLabel", "createdAt"] as const) {
      const value = note[key];
      if (value === undefined) continue;
      if (value === null && ["tags", "transcript", "duration", "color", "typeLabel"].includes(key)) continue;
      fields[key] = value;
    }
    return notesApi.updateNote(id, fields);
  },
  deleteNote: (id: string) => notesApi.deleteNote(id),
  // 0 days is "never": nothing is asked of the back end.
  async cleanupOldNotes(days: number): Promise<number> {
    if (!days) return 0;
    return notesApi.cleanupOldNotes(days);
  },
};

export type ShortcutType =
  | "listen" | "answer" | "panel" | "notes" | "context" | "hide" | "opacity" | "opacity_up" | "opacity_down"
  | "suggestion1" | "suggestion2" | "suggestion3" | "suggestion4";

export const settingsApi = {
  getSettings: () => invoke<AppSettings>("get_settings"),
  saveSettings: (settings: AppSettings) => invoke<void>("save_settings", { settings }),
};

export async function tryRegisterShortcut(shortcutType: ShortcutType, accelerator: string): Promise<{ success: true } | { success: false; error: string }> {
  try {
    await invoke("register_app_shortcut", { shortcutType, accelerator });
    return { success: true };
  } catch (e) {
    return { success: false, error: typeof e === "string" ? e : String(e) };
  }
}

const cmd = (name: string) => () => invoke<void>(name);

export const windowApi = {
  openListenWindow: cmd("open_listen_window"),
  closeListenWindow: cmd("close_listen_window"),
  requestListenWindowClose: () => emitTo("listen", "listen:close-requested"),
  openListenRailWindow: cmd("open_listen_rail_window"),
  closeListenRailWindow: cmd("close_listen_rail_window"),
  setListenWindowVisible: (visible: boolean) => invoke<void>("set_listen_window_visible", { visible }),
  getListenRailTargetRect: (content: "compact" | "transcript" | "context" | "history" | "translate") =>
    invoke<{ x: number; y: number; width: number; height: number } | null>("get_listen_rail_target_rect", { content }),
  openContextWindow: cmd("open_context_window"),
  closeContextWindow: cmd("close_context_window"),
  openInputWindow: cmd("open_input_window"),
  closeInputWindow: cmd("close_input_window"),
  openInputHistoryWindow: cmd("open_input_history_window"),
  closeInputHistoryWindow: cmd("close_input_history_window"),
  openContextHistoryWindow: cmd("open_context_history_window"),
  closeContextHistoryWindow: cmd("close_context_history_window"),
  openPanelWindow: cmd("open_panel_window"),
  closePanelWindow: cmd("close_panel_window"),
  openNotesWindow: cmd("open_notes_window"),
  closeNotesWindow: cmd("close_notes_window"),
  openNotesRailWindow: cmd("open_notes_rail_window"),
  openHubBrightnessWindow: (contentCenterY: number) => invoke<void>("open_hub_brightness_window", { contentCenterY }),
  closeHubBrightnessWindow: cmd("close_hub_brightness_window"),
  openDetachedNoteWindow: (a: { noteId: string; title: string; width: number; height: number }) => invoke<void>("open_detached_note_window", a),
  closeDetachedNoteWindow: (noteId: string) => invoke<void>("close_detached_note_window", { noteId }),
  openHelpWindow: cmd("open_help_window"),
  openAuthWindow: cmd("open_auth_window"),
  closeAuthWindow: cmd("close_auth_window"),
  openPermissionsWindow: cmd("open_permissions_window"),
  closePermissionsWindow: cmd("close_permissions_window"),
  openUpdateWindow: cmd("open_update_window"),
  showUpdateWindow: cmd("show_update_window"),
  closeUpdateWindow: cmd("close_update_window"),
  quit: cmd("quit"),
  onWindowVisibilityChanged: on<{ window: string; visible: boolean }>("window-visibility-changed"),
};

export interface AuthState {
  isAuthenticated: boolean;
  token: string | null;
}

export const authApi = {
  getAuthState: () => invoke<AuthState>("get_auth_state"),
  signIn: cmd("sign_in"),
  saveToken: (token: string) => invoke<void>("save_token", { token }),
  refreshToken: (token: string) => invoke<string>("refresh_token", { token }),
  signOut: cmd("sign_out"),
  clearToken: cmd("clear_token"),
  validateToken: (token: string) => invoke<unknown>("validate_token", { token }),
  onCallbackSuccess: (cb: Listener<string>) => listen<{ token: string }>("auth:callback-success", (p) => cb(p?.token)),
  onCallbackError: on<unknown>("auth:callback-error"),
  onSignedOut: onBare("auth:signed-out"),
};

// Only web and mail links leave the program; anything else (file:, javascript:, custom schemes) is refused here
// before the back end checks again.
export function isOpenableUrl(url: string): boolean {
  try {
    const scheme = new URL(url).protocol;
    return scheme === "http:" || scheme === "https:" || scheme === "mailto:";
  } catch {
    return false;
  }
}

export const appInfoApi = {
  openExternal(url: string): Promise<void> {
    if (!isOpenableUrl(url)) return Promise.reject("only http, https and mailto links can be opened");
    return invoke<void>("open_external", { url });
  },
  getVersion: () => invoke<string>("get_version"),
  getPlatform: () => invoke<string>("get_platform"),
  getAppInfo: () => invoke<Record<string, unknown>>("get_app_info"),
};

export const captureApi = {
  captureScreen: () => invoke<string>("capture_screen"),
};

export interface ChatEnd {
  success: boolean;
  usage?: { total_tokens?: number } | null;
  model?: string;
  provider?: string;
}

type ChatMessage = { role: string; content: string };
const chatArgs = (messages: ChatMessage[], token: string, model?: string, feature?: string) => {
  const args: Record<string, unknown> = { messages, token };
  if (model !== undefined) args.model = model;
  if (feature !== undefined) args.feature = feature;
  return args;
};

export const chatStreamApi = {
  streamChat: (messages: ChatMessage[], token: string, model?: string, feature?: string) => invoke<void>("stream_chat", chatArgs(messages, token, model, feature)),
  streamClaudeChat: (messages: ChatMessage[], token: string, model?: string, feature?: string) =>
    invoke<void>("stream_claude_chat", chatArgs(messages, token, model, feature)),
  streamVisionChat: (prompt: string, imageData: string, token: string) => invoke<void>("stream_vision_chat", { prompt, imageData, token }),
  onChunk: (cb: Listener<string>) => listenToCurrentWindow<string>("text-chat-chunk", (p) => cb(p)),
  onEnd: (cb: Listener<ChatEnd>) => listenToCurrentWindow<ChatEnd>("text-chat-end", (p) => cb(p)),
};

export const realtimeApi = {
  startSession: (token: string, audioSource: string, context?: unknown) => {
    const args: Record<string, unknown> = { token, audioSource };
    if (context !== undefined) args.context = context;
    return invoke<void>("start_realtime_session", args);
  },
  stopSession: cmd("stop_realtime_session"),
  pause: cmd("pause_realtime_session"),
  resume: cmd("resume_realtime_session"),
  sendAudioChunk: (audioBase64: string) => invoke<void>("send_audio_chunk", { audioBase64 }),
  getListenContext: () => invoke<Record<string, unknown>>("get_listen_context"),
  updateListenContext: (context: Record<string, unknown>) => invoke<void>("update_listen_context", { context }),
  setListenContext: (context: Record<string, unknown>) => invoke<void>("set_listen_context", { context }),
  clearListenContext: cmd("clear_listen_context"),
  setPreferredLanguage: (language: string) => invoke<void>("set_preferred_language", { language }),
  getRecentTranscript: () => invoke<string[]>("get_recent_transcript"),
  onConnected: onBare("realtime:connected"),
  onDisconnected: onBare("realtime:disconnected"),
  onMicLevel: on<number>("realtime:mic-level"),
  onMicNoSignal: onBare("realtime:mic-no-signal"),
  onMicCaptureFailed: onBare("realtime:mic-capture-failed"),
  onSystemAudioNoSignal: onBare("realtime:system-audio-no-signal"),
  onSystemAudioCaptureDied: onBare("realtime:system-audio-capture-died"),
  onTranscriptDelta: on<unknown>("realtime:transcript-delta"),
  onTranscriptFinal: on<{ text: string; isFinal: true }>("realtime:transcript-final"),
  onQuestionPromoted: on<{ question: string; priority: unknown }>("realtime:question-promoted"),
  onAnswerStart: on<{ question: string }>("realtime:answer-start"),
  onAnswerChunk: on<{ accumulated: string; question: string }>("realtime:answer-chunk"),
  onAnswerEnd: on<{ answer: string; question: string }>("realtime:answer-end"),
  onAnswerError: on<string>("realtime:answer-error"),
  onAnswerInterrupted: onBare("realtime:answer-interrupted"),
  onResponseDelta: on<unknown>("realtime:response-delta"),
  onResponseDone: on<unknown>("realtime:response-done"),
  onDebugMetrics: on<{ sttMs: number; firstTokenMs: number; totalAnswerMs: number; updatedAt: number }>("realtime:debug-metrics"),
};

export const notchApi = {
  hasNotch: () => invoke<boolean>("has_notch"),
  showNotification: (message: string, notifType: "success" | "error" | "warning" | "info", durationMs: number) =>
    invoke<void>("show_notch_notification", { message, notifType, durationMs }),
  setInteractive: (interactive: boolean) => invoke<void>("set_notch_interactive", { interactive }),
  onNotification: on<{ message: string; notifType: string; durationMs: number }>("notch:notification"),
};

export const conversationsApi = {
  getConversations: (type?: string) => invoke<StoredConversation[]>("get_conversations", type ? { conversationType: type } : {}),
  getConversation: (id: string) => invoke<StoredConversation>("get_conversation", { id }),
  createConversation: (title: string, type: string, initialMessage?: ReturnType<typeof toNewConversationMessage>) => {
    const args: Record<string, unknown> = { title, conversationType: type };
    if (initialMessage) args.initialMessage = initialMessage;
    return invoke<StoredConversation>("create_conversation", args);
  },
  addMessage: (conversationId: string, message: ReturnType<typeof toNewConversationMessage>) =>
    invoke<StoredMessage>("add_message", { conversationId, message }),
  renameConversation: (id: string, newTitle: string) => invoke<void>("rename_conversation", { id, newTitle }),
  deleteConversation: (id: string) => invoke<void>("delete_conversation", { id }),
  togglePin: (id: string) => invoke<StoredConversation>("toggle_pin", { id }),
  linkConversationToNote: (conversationId: string, noteId: string) => invoke<void>("link_conversation_to_note", { conversationId, noteId }),
  cleanupOldConversations: (olderThanDays: number) => invoke<number>("cleanup_old_conversations", { olderThanDays }),
  onCreated: on<unknown>("conversations:created"),
  onUpdated: on<unknown>("conversations:updated"),
  onDeleted: on<unknown>("conversations:deleted"),
  onCleanup: on<unknown>("conversations:cleanup"),
};

const DAY_MS = 86_400_000;

export const conversationService = {
  async getConversations(filter: ConversationFilter = {}): Promise<ConversationRecord[]> {
    try {
      const stored = await conversationsApi.getConversations(filter.type);
      return stored
        .map(toConversationRecord)
        .filter((c) => matchesFilter(c, filter))
        .sort((a, b) => (b.lastActivity ?? b.updatedAt) - (a.lastActivity ?? a.updatedAt));
    } catch (e) {
      logger.error("Failed to load conversations", {}, e);
      return [];
    }
  },
  async getConversation(id: string): Promise<ConversationRecord | null> {
    try {
      return toConversationRecord(await conversationsApi.getConversation(id));
    } catch (e) {
      logger.error("Failed to load conversation", { id }, e);
      return null;
    }
  },
  async createConversation(title: string, type: string, initialMessage?: Omit<MessageRecord, "id">): Promise<ConversationRecord> {
    const name = title.trim() || "Nouvelle conversation";
    const stored = await conversationsApi.createConversation(name, type, initialMessage ? toNewConversationMessage(initialMessage) : undefined);
    return toConversationRecord(stored);
  },
  async addMessage(conversationId: string, message: Omit<MessageRecord, "id">): Promise<MessageRecord> {
    return toMessageRecord(await conversationsApi.addMessage(conversationId, toNewConversationMessage(message)));
  },
  async renameConversation(id: string, title: string): Promise<void> {
    const name = title.trim();
    if (!name) return;
    await conversationsApi.renameConversation(id, name);
  },
  deleteConversation: (id: string) => conversationsApi.deleteConversation(id),
  togglePin: (id: string) => conversationsApi.togglePin(id),
  linkToNote: (conversationId: string, noteId: string) => conversationsApi.linkConversationToNote(conversationId, noteId),
  generateSmartTitle,
  async getStats(now = Date.now()) {
    const all = await this.getConversations();
    const byType = { ask: 0, listen: 0, context: 0, vision: 0 } as Record<string, number>;
    for (const c of all) if (c.type in byType) byType[c.type]++;
    return {
      total: all.length,
      byType,
      totalTokens: all.reduce((sum, c) => sum + (c.metadata.totalTokens || 0), 0),
      lastWeek: all.filter((c) => c.createdAt >= now - 7 * DAY_MS).length,
    };
  },
  cleanup: (days = 90) => conversationsApi.cleanupOldConversations(days),
};

type DockWindow = "listen" | "input" | "context";

export const dockApi = {
  dragStart: (window: DockWindow, mouseX: number, mouseY: number) => invoke<void>("dock_drag_start", { window, mouseX, mouseY }),
  dragMove: (window: DockWindow, mouseX: number, mouseY: number) => invoke<void>("dock_drag_move", { window, mouseX, mouseY }),
  dragEnd: (window: DockWindow) => invoke<void>("dock_drag_end", { window }),
  reflow: cmd("dock_reflow"),
  getState: () => invoke<unknown>("dock_get_state"),
};

export const hudDragApi = {
  dragStart: (mouseX: number, mouseY: number) => invoke<void>("hud_drag_start", { mouseX, mouseY }),
  dragMove: (mouseX: number, mouseY: number) => invoke<void>("hud_drag_move", { mouseX, mouseY }),
  dragEnd: cmd("hud_drag_end"),
};

export const updaterApi = {
  checkForUpdate: () => invoke<{ available: boolean; version?: string; body?: string }>("check_for_update"),
  installUpdate: cmd("install_update"),
  onProgress: (cb: Listener<number>) =>
    listen<{ percent?: number }>("update:progress", (p) => cb(Math.min(100, Math.max(0, Number(p?.percent) || 0)))),
  onReady: onBare("update:ready"),
};

// Page-to-page signals that the services send.
export const pageEvents = {
  emit,
  emitTo,
};

// Subscribes now and hands back a cleanup for an effect: a subscription that completes after the cleanup
// ran is dropped at once, so nothing outlives the view.
export function subscribe(start: () => Promise<UnlistenFn>): () => void {
  let closed = false;
  let unlisten: UnlistenFn | undefined;
  start().then(
    (u) => {
      if (closed) void u().catch(() => {});
      else unlisten = u;
    },
    (e) => logger.warn("Event subscription failed", { error: String(e) }),
  );
  return () => {
    closed = true;
    if (unlisten) void unlisten().catch(() => {});
  };
}
