/*
 * Lets a page bind, change or clear one global shortcut through register_shortcut, using the
 * managed map and hide flag; blank text clears it, and a refusal goes back as the error.
 */
#include "app/command_groups.hpp"
#include "host/dispatcher.hpp"
#include "app/shortcuts.hpp"

namespace dorv::app {

void register_shortcut_commands(host::Dispatcher& d) {
  d.add_sync("register_app_shortcut", [](host::Call& c) -> Result<ordered_json> {
    auto type = TRY(c.arg<std::string>("shortcutType"));
    auto accelerator = TRY(c.arg<std::string>("accelerator"));
    auto map = TRY(c.state<ShortcutMap>("shortcutMap"));
    auto hide = TRY(c.state<HideState>("hideState"));
    TRY(register_shortcut(c.app(), *map, hide, type, accelerator));
    return nullptr;
  });
}

}  // namespace dorv::app
