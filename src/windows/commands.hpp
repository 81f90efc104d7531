#pragma once
// The windows' command groups, each registered by the file that implements it.
namespace dorv::host {
class Dispatcher;
}  // namespace dorv::host

namespace dorv::windows {
// open_/close_listen_window, _input_, _context_, dock_get_state, dock_drag_start/move/end, dock_reflow
void register_dock_commands(host::Dispatcher& d);
// open_panel_window, open_notes_window, open_help_window, close_panel_window, close_notes_window
void register_overlay_commands(host::Dispatcher& d);
// The satellite panels, the detached note windows, set_window_frame_atomic, set_listen_window_visible,
// get_listen_rail_target_rect
void register_satellite_commands(host::Dispatcher& d);
// has_notch, show_notch_notification, set_notch_interactive, hud_drag_start/move/end, apply_transparency
void register_notch_commands(host::Dispatcher& d);
// open_auth_window, open_permissions_window, open_update_window, show_update_window, close_*_window
void register_dialog_commands(host::Dispatcher& d);
// get_permissions_status, request_screen_capture_access, get_microphone_status,
// request_microphone_access, open_settings_pane
void register_permission_commands(host::Dispatcher& d);
}  // namespace dorv::windows
