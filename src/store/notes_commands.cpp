#include "app/command_groups.hpp"
#include "app/dispatcher.hpp"

namespace dorv::store {

void register_notes_commands(app::Dispatcher&) {}

}  // namespace dorv::store
