/*
 * Fills one dispatcher with the commands of the application, store, service and windows layers and
 * of the live session. It holds no handler itself: the same dispatcher goes to each group's own
 * function, which adds that group's commands. A new group needs a call here to be part of this
 * set.
 */
#include "app/command_groups.hpp"
#include "app/live_commands.hpp"
#include "service/commands.hpp"
#include "store/commands.hpp"
#include "windows/commands.hpp"

namespace dorv::app {

void register_all_commands(host::Dispatcher& d) {
  register_app_info_commands(d);
  register_settings_commands(d);
  register_shortcut_commands(d);
  register_update_commands(d);
  register_sign_out_command(d);
  store::register_notes_commands(d);
  store::register_conversation_commands(d);
  store::register_resume_commands(d);
  service::register_auth_commands(d);
  service::register_signin_commands(d);
  service::register_chat_commands(d);
  service::register_vision_commands(d);
  service::register_note_generation_commands(d);
  service::register_capture_commands(d);
  windows::register_dock_commands(d);
  windows::register_overlay_commands(d);
  windows::register_satellite_commands(d);
  windows::register_notch_commands(d);
  windows::register_dialog_commands(d);
  windows::register_permission_commands(d);
  // Unqualified like the first five, because the live commands are registered from dorv::app.
  register_live_commands(d);
}

}  // namespace dorv::app
