// The page commands of the permission checks.
#include "core/runtime.hpp"
#include "host/dispatcher.hpp"
#include "windows/commands.hpp"
#include "windows/permissions.hpp"

namespace dorv::windows {
namespace {

using host::Call;

Task<Result<ordered_json>> request_microphone(Call& c) {
  auto& app = c.app();
  // Until the audio system's first answer this waits: off the run time's own threads.
  // A named job: a lambda written inside the co_await would be destroyed twice.
  auto ask = [&app] { return request_microphone_access(app); };
  bool present = co_await app.runtime().run_blocking(ask);
  co_return present;
}

}  // namespace

void register_permission_commands(host::Dispatcher& d) {
  d.add_sync("get_permissions_status", [](Call& c) -> Result<ordered_json> { return get_permissions_status(c.app()); });
  d.add_sync("request_screen_capture_access",
             [](Call& c) -> Result<ordered_json> { return request_screen_capture_access(c.app()); });
  d.add_sync("get_microphone_status", [](Call& c) -> Result<ordered_json> { return get_microphone_status(c.app()); });
  d.add_async("request_microphone_access", request_microphone);
  d.add_sync("open_settings_pane", [](Call& c) -> Result<ordered_json> {
    auto kind = TRY(c.arg<std::string>("kind"));
    if (auto opened = open_settings_pane(c.app(), kind); !opened) return fail(opened.error());
    return nullptr;
  });
}

}  // namespace dorv::windows
