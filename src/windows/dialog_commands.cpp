// The page commands of the three dialogs.
#include "host/dispatcher.hpp"
#include "windows/commands.hpp"
#include "windows/dialogs.hpp"

namespace dorv::windows {
namespace {

using host::Call;

template <DialogKind Kind>
Task<Result<ordered_json>> open_dialog(Call& c) {
  // Awaits the build and its hand-over to the main thread, so a failure of either reaches the
  // page.
  co_return host::null_or(co_await open_dialog_window(c.app(), Kind));
}

template <DialogKind Kind>
Result<ordered_json> close_dialog(Call& c) {
  // The page gets null even when no window was open or the close failed; such a failure is only
  // logged.
  close_dialog_window(c.app(), Kind);
  return nullptr;
}

}  // namespace

void register_dialog_commands(host::Dispatcher& d) {
  d.add_async("open_auth_window", open_dialog<DialogKind::auth>);
  d.add_async("open_permissions_window", open_dialog<DialogKind::permissions>);
  d.add_async("open_update_window", open_dialog<DialogKind::update>);
  // Only the update dialog needs this command, because opening it leaves it hidden.
  d.add_sync("show_update_window", [](Call& c) -> Result<ordered_json> {
    show_update_window(c.app());
    return nullptr;
  });
  d.add_sync("close_auth_window", close_dialog<DialogKind::auth>);
  d.add_sync("close_permissions_window", close_dialog<DialogKind::permissions>);
  d.add_sync("close_update_window", close_dialog<DialogKind::update>);
}

}  // namespace dorv::windows
