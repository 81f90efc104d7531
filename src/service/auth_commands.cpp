/*
 * Registers the commands that report, save and clear the session token; each runs synchronously
 * and hands the app to a token function.
 */
#include "service/commands.hpp"
#include "host/dispatcher.hpp"
#include "service/token_store.hpp"

namespace dorv::service {

using host::null_or;

void register_auth_commands(host::Dispatcher& d) {
  d.add_sync("get_auth_state", [](host::Call& c) -> Result<ordered_json> { return get_auth_state(c.app()).to_json(); });
  d.add_sync("save_token", [](host::Call& c) -> Result<ordered_json> {
    // An unreadable argument ends the command here, before anything is saved.
    auto token = TRY(c.arg<std::string>("token"));
    return null_or(save_token(c.app(), token));
  });
  d.add_sync("clear_token", [](host::Call& c) -> Result<ordered_json> { return null_or(clear_token(c.app())); });
}

}  // namespace dorv::service
