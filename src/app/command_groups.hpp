#pragma once
// The command groups, each registered by the file that implements it.
namespace dorv::app {
class Dispatcher;

void register_app_info_commands(Dispatcher& d);  // get_version, get_platform, get_app_info, open_external, quit
void register_settings_commands(Dispatcher& d);  // get_settings, save_settings
void register_shortcut_commands(Dispatcher& d);  // register_app_shortcut
void register_update_commands(Dispatcher& d);    // check_for_update, install_update
void register_inside_commands(Dispatcher& d);    // clear_listen_context, get_listen_rail_target_rect, dock_reflow, close_*
}  // namespace dorv::app

namespace dorv::store {
void register_notes_commands(app::Dispatcher& d);
void register_conversation_commands(app::Dispatcher& d);
void register_resume_commands(app::Dispatcher& d);
}  // namespace dorv::store

namespace dorv::service {
void register_auth_commands(app::Dispatcher& d);             // get_auth_state, save_token, clear_token, sign_out
void register_signin_commands(app::Dispatcher& d);           // sign_in, refresh_token, validate_token
void register_chat_commands(app::Dispatcher& d);             // stream_chat, stream_claude_chat
void register_vision_commands(app::Dispatcher& d);           // stream_vision_chat
void register_note_generation_commands(app::Dispatcher& d);  // generate_note_from_transcript
void register_capture_commands(app::Dispatcher& d);          // capture_screen
}  // namespace dorv::service

namespace dorv::live {
void register_live_commands(app::Dispatcher& d);  // the session and listen-context commands
}  // namespace dorv::live
