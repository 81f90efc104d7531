import { invoke } from "../bridge/ipc";
import { cmd, on } from "./core";

type DockWindow = "listen" | "input" | "context";

// Sent to the main window while a dockable panel is dragged.
export interface DockZonePayload {
  windowType?: string;
  inZone?: boolean;
  isDocked?: boolean;
  dragEnded?: boolean;
}

export const dockApi = {
  dragStart: (window: DockWindow, mouseX: number, mouseY: number) => invoke<void>("dock_drag_start", { window, mouseX, mouseY }),
  dragMove: (window: DockWindow, mouseX: number, mouseY: number) => invoke<void>("dock_drag_move", { window, mouseX, mouseY }),
  dragEnd: (window: DockWindow) => invoke<void>("dock_drag_end", { window }),
  reflow: cmd("dock_reflow"),
  getState: () => invoke<unknown>("dock_get_state"),
  onDockZoneChanged: on<DockZonePayload>("dock-zone-changed"),
};
