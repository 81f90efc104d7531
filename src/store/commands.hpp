#pragma once
// The store's command groups, each registered by the file that implements it.
namespace dorv::host {
class Dispatcher;
}  // namespace dorv::host

namespace dorv::store {
void register_notes_commands(host::Dispatcher& d);
void register_conversation_commands(host::Dispatcher& d);
void register_resume_commands(host::Dispatcher& d);
}  // namespace dorv::store
