// Signals between pages; none crosses the back end's logic. Each event has its typed sender and
// listener here; `emit`, `emitTo` and `listen` stay for the stores that already speak the raw names.
import { currentWindowLabel, emit, emitTo, listen, type UnlistenFn } from "../bridge/ipc";
import type { ConversationRecord } from "./conversations";

export interface ThemeSyncPayload {
  currentTheme: unknown;
  currentMode: string;
  backgroundOpacity: number;
  customThemes: unknown[];
  sourceId: string;
}
export interface ListenRailState {
  isListening: boolean;
  translationEnabled: boolean;
  translateTargetLanguage: string | null;
}
export type TranslateAction = { type: "disable" } | { type: "select"; language: string };
export type NotesSelection = "auto" | "manual" | "all" | "favorites" | "archived" | "calendar";
export type HistoryOwner = "input" | "context";

type Sub = Promise<UnlistenFn>;
const hear = <T>(event: string) => (cb: (payload: T) => void): Sub => listen<T>(event, (p) => cb(p));
const hearBare = (event: string) => (cb: () => void): Sub => listen(event, () => cb());
// Heard only when sent to this window (or to every window): an untargeted listener would also hear
// what another window's history sends to its own owner.
const hearHere = <T>(event: string) => (cb: (payload: T) => void): Sub =>
  listen<T>(event, (p) => cb(p), { target: currentWindowLabel() });

export const pageEvents = {
  emit,
  emitTo,
  listen,

  sendThemeSync: (p: ThemeSyncPayload) => emit("theme-sync", p),
  onThemeSync: hear<ThemeSyncPayload>("theme-sync"),

  sendTutorialRestart: () => emitTo("main", "tutorial:restart"),
  onTutorialRestart: hearBare("tutorial:restart"),
  sendPermissionsOnboardingComplete: () => emitTo("main", "permissions:onboarding-complete"),
  onPermissionsOnboardingComplete: hearBare("permissions:onboarding-complete"),
  sendUpdateFound: () => emitTo("main", "update:found"),
  onUpdateFound: hearBare("update:found"),
  sendUpdateOnboardingComplete: () => emitTo("main", "update:onboarding-complete"),
  onUpdateOnboardingComplete: hearBare("update:onboarding-complete"),

  sendListenCloseRequested: () => emitTo("listen", "listen:close-requested"),
  onListenCloseRequested: hearBare("listen:close-requested"),
  // Sign-out asks the Listen page to end a running session first and waits for its answer.
  sendStopForSignOut: () => emitTo("listen", "listen:stop-for-sign-out"),
  onStopForSignOut: hearBare("listen:stop-for-sign-out"),
  sendReadyForSignOut: () => emit("listen:ready-for-sign-out"),
  onReadyForSignOut: hearBare("listen:ready-for-sign-out"),
  sendMicLevel: (level: number) => emit("realtime:mic-level", level),
  onMicLevel: hear<number>("realtime:mic-level"),
  sendListenRailState: (state: ListenRailState) => emitTo("listenrail", "listen:rail-state", state),
  onListenRailState: hear<ListenRailState>("listen:rail-state"),
  sendTranslateAction: (action: TranslateAction) => emitTo("listen", "listenrail:translate-action", action),
  onTranslateAction: hear<TranslateAction>("listenrail:translate-action"),
  sendContextVisibility: (visible: boolean) => emitTo("listen", "listenrail:context-visibility", { visible }),
  onContextVisibility: hear<{ visible: boolean }>("listenrail:context-visibility"),
  sendOpenRailContent: () => emitTo("listenrail", "listenrail:open-content", { content: "context" }),
  onOpenRailContent: hear<{ content: "context" }>("listenrail:open-content"),
  sendListenContextCleared: () => emitTo("listenrail", "listencontext:cleared"),
  onListenContextCleared: hearBare("listencontext:cleared"),

  // Every window hears the rail's choice, not only the notes window.
  sendNotesRailSelect: (selection: NotesSelection) => emit("notesrail:select", { selection }),
  onNotesRailSelect: hear<{ selection: NotesSelection }>("notesrail:select"),
  sendNotesSelectionState: (selection: NotesSelection) => emitTo("notesrail", "notes:selection-state", { selection }),
  onNotesSelectionState: hear<{ selection: NotesSelection }>("notes:selection-state"),

  sendConversationSelected: (owner: HistoryOwner, conversation: ConversationRecord) =>
    emitTo(owner, "conversationhistory:selected", conversation),
  onConversationSelected: hearHere<ConversationRecord>("conversationhistory:selected"),
  // Sent by the back end to a history window each time it is shown again: the type to list.
  onConversationHistoryShow: hearHere<unknown>("conversationhistory:show"),
};
