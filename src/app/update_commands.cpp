#include "app/command_groups.hpp"
#include "app/dispatcher.hpp"

namespace dorv::app {

void register_update_commands(app::Dispatcher&) {}

}  // namespace dorv::app
