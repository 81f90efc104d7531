#pragma once
// Dragging the main bar by its page: the pointer's offset is kept while the drag lasts and each
// move puts the bar under the pointer again. Physical pixels throughout.
#include "core/result.hpp"
#include "host/app.hpp"
#include "windows/state.hpp"

namespace dorv::windows {

// Fails with "main window not found", the shell's text, or the poisoned-lock text.
Status hud_drag_start(host::App& app, HudDragState& drag, double mouse_x, double mouse_y);
// Without a drag in progress nothing moves.
Status hud_drag_move(host::App& app, HudDragState& drag, double mouse_x, double mouse_y);
Status hud_drag_end(HudDragState& drag);

}  // namespace dorv::windows
