/*
 * Lets a page read and save the settings: reading tolerates bad stored members, while saving
 * decodes its argument strictly, so one member of the wrong type stops the save before the store
 * is opened.
 */
#include "app/command_groups.hpp"
#include "host/dispatcher.hpp"
#include "app/settings.hpp"

namespace dorv::app {

void register_settings_commands(host::Dispatcher& d) {
  d.add_sync("get_settings", [](host::Call& c) -> Result<ordered_json> {
    auto settings = TRY(load_settings(c.app()));
    return settings_to_json(settings);
  });

  d.add_sync("save_settings", [](host::Call& c) -> Result<ordered_json> {
    auto value = TRY(c.arg<json>("settings"));
    auto settings = decode_settings(value);
    if (!settings) return fail(c.invalid_args("settings", settings.error()));
    TRY(save_settings(c.app(), *settings));
    return nullptr;
  });
}

}  // namespace dorv::app
