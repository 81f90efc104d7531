#pragma once
// Docking of the listen, input and context panels below the main bar: the layout, the drag
// commands and their drop zone.
#include <optional>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/shell.hpp"
#include "windows/state.hpp"

namespace dorv::windows {

const char* dock_kind_label(DockWindowKind kind);
std::optional<DockWindowKind> dock_kind_from_label(std::string_view label);

// {context, input, listen}: each kind's docked flag.
Result<ordered_json> dock_get_state(DockState& dock);
// Pointer positions are physical screen pixels.
Status dock_drag_start(host::App& app, DockState& dock, DockWindowKind kind, double mouse_x, double mouse_y);
Status dock_drag_move(host::App& app, DockState& dock, DockWindowKind kind, double mouse_x, double mouse_y);
Status dock_drag_end(host::App& app, DockState& dock, DockWindowKind kind);

// Lays the docked, visible panels out below "main": one row, or listen alone above the others
// when it is wide.
Status dock_layout(host::App& app, DockState& dock);
// Docks a panel that has just been shown, then lays the dock out.
Status dock_window(host::App& app, DockState& dock, DockWindowKind kind);

// "dock-zone-changed" to "main"; a failed emit is dropped.
void emit_dock_zone_changed(host::App& app, DockWindowKind kind, bool in_zone, bool is_docked, bool drag_ended);

// The width of the monitor's work area in logical pixels at the given scale.
double monitor_logical_width(const shell::Monitor& monitor, double scale);

}  // namespace dorv::windows
