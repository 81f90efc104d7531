#pragma once
// The windows' command groups, each registered by the file that implements it.
namespace dorv::host {
class Dispatcher;
}  // namespace dorv::host

namespace dorv::windows {
// open_/close_listen_window, _input_, _context_, dock_get_state, dock_drag_start/move/end
void register_windows_commands(host::Dispatcher& d);
}  // namespace dorv::windows
