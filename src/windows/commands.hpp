#pragma once
// The windows' command groups, each registered by the file that implements it.
namespace dorv::host {
class Dispatcher;
}  // namespace dorv::host

namespace dorv::windows {
// open_/close_listen_window, _input_, _context_, dock_get_state, dock_drag_start/move/end
void register_windows_commands(host::Dispatcher& d);
// open_panel_window, open_notes_window, open_help_window, close_panel_window, close_notes_window
void register_overlay_commands(host::Dispatcher& d);
// The satellite panels, the detached note windows, set_window_frame_atomic, set_listen_window_visible
void register_satellite_commands(host::Dispatcher& d);
}  // namespace dorv::windows
