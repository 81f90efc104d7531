#include "app/command_groups.hpp"
#include "app/dispatcher.hpp"

namespace dorv::service {

void register_chat_commands(app::Dispatcher&) {}

}  // namespace dorv::service
