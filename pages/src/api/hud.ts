import { invoke } from "../bridge/ipc";
import { cmd } from "./core";

export const hudDragApi = {
  dragStart: (mouseX: number, mouseY: number) => invoke<void>("hud_drag_start", { mouseX, mouseY }),
  dragMove: (mouseX: number, mouseY: number) => invoke<void>("hud_drag_move", { mouseX, mouseY }),
  dragEnd: cmd("hud_drag_end"),
};
