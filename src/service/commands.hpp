#pragma once
// The service's command groups, each registered by the file that implements it.
namespace dorv::host {
class Dispatcher;
}  // namespace dorv::host

namespace dorv::service {
void register_auth_commands(host::Dispatcher& d);             // get_auth_state, save_token, clear_token
void register_signin_commands(host::Dispatcher& d);           // sign_in, refresh_token, validate_token
void register_chat_commands(host::Dispatcher& d);             // stream_chat, stream_claude_chat
void register_vision_commands(host::Dispatcher& d);           // stream_vision_chat
void register_note_generation_commands(host::Dispatcher& d);  // generate_note_from_transcript
void register_capture_commands(host::Dispatcher& d);          // capture_screen
}  // namespace dorv::service
