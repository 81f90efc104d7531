#include "app/command_groups.hpp"
#include "app/dispatcher.hpp"

namespace dorv::service {

void register_signin_commands(app::Dispatcher&) {}

}  // namespace dorv::service
