import { emitTo, invoke } from "../bridge/ipc";
import { cmd, on } from "./core";

// The shell's own operations on the calling window, its events, the file dialog and the restart.
export { currentWindow, shellOps, windowEvents } from "../bridge/windowOps";
export type { Monitor, OpenFileOptions, PhysicalPosition, PhysicalSize, Units } from "../bridge/windowOps";

// One frame step of a window animating its own frame: the frame it sent last and the new one, logical
// points from the top left.
export interface FrameStep {
  fromX: number;
  fromY: number;
  fromHeight: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export const windowApi = {
  openListenWindow: cmd("open_listen_window"),
  closeListenWindow: cmd("close_listen_window"),
  requestListenWindowClose: () => emitTo("listen", "listen:close-requested"),
  openListenRailWindow: cmd("open_listen_rail_window"),
  closeListenRailWindow: cmd("close_listen_rail_window"),
  setListenWindowVisible: (visible: boolean) => invoke<void>("set_listen_window_visible", { visible }),
  getListenRailTargetRect: (content: "compact" | "transcript" | "context" | "history" | "translate") =>
    invoke<{ x: number; y: number; width: number; height: number } | null>("get_listen_rail_target_rect", { content }),
  openListenTranscriptWindow: cmd("open_listen_transcript_window"),
  closeListenTranscriptWindow: cmd("close_listen_transcript_window"),
  setWindowFrameAtomic: ({ fromX, fromY, fromHeight, x, y, width, height }: FrameStep) =>
    invoke<void>("set_window_frame_atomic", { fromX, fromY, fromHeight, x, y, width, height }),
  applyTransparency: cmd("apply_transparency"),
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
