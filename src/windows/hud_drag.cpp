/*
 * Moves the main window with the pointer: the start stores the pointer's offset from the window's
 * corner in the shared drag state, each move subtracts it from the new pointer position, and the
 * end clears it.
 */
#include "windows/hud_drag.hpp"

namespace dorv::windows {

Status hud_drag_start(host::App& app, HudDragState& drag, double mouse_x, double mouse_y) {
  auto main = app.shell().window("main");
  if (!main) return fail("main window not found");
  auto at = TRY(main->outer_position());
  // Locked after the query, so a failed query leaves the offset untouched.
  auto held = TRY(drag.lock());
  *held = std::pair{mouse_x - at.x, mouse_y - at.y};
  return ok();
}

Status hud_drag_move(host::App& app, HudDragState& drag, double mouse_x, double mouse_y) {
  std::optional<std::pair<double, double>> offset;
  {
    // Copied out: the lock is never held while the window is moved.
    auto held = TRY(drag.lock());
    offset = *held;
  }
  if (!offset) return ok();
  auto main = app.shell().window("main");
  if (!main) return fail("main window not found");
  // The values are already physical, hence scale 1. With an offset of 100 a pointer at 530 puts
  // the bar at 430.
  return main->set_position({shell::to_physical_pixels(mouse_x - offset->first, 1),
                             shell::to_physical_pixels(mouse_y - offset->second, 1)});
}

Status hud_drag_end(HudDragState& drag) {
  auto held = TRY(drag.lock());
  held->reset();
  return ok();
}

}  // namespace dorv::windows
