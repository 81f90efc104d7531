/*
 * Takes a screenshot of the main display and returns it as a data URL. The command runs the whole
 * capture as one blocking job on the runtime, and turns both error results and exceptions into a
 * failed command.
 */
#include <algorithm>
#include <exception>

#include "service/commands.hpp"
#include "host/dispatcher.hpp"
#include "core/log.hpp"
#include "service/screen_capture.hpp"
#include "service/screen_image.hpp"

namespace dorv::service {

Result<std::string> capture_main_display(platform::DisplaySource& source) {
  auto connection = TRY(source.connect());
  auto displays = TRY(connection->list_displays());
  auto main = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.is_main; });
  platform::DisplayInfo chosen;
  if (main != displays.end()) {
    chosen = *main;
  } else {
    // With no display marked as main, the list is fetched afresh and its first entry is used.
    auto again = connection->list_displays();
    if (!again || again->empty()) return fail(kNoScreen);
    chosen = again->front();
  }
  auto raw = connection->capture(chosen);
  // A capture that succeeds without any bytes counts as a failure too, but only a real error is
  // logged.
  if (!raw || raw->data.empty()) {
    if (!raw) log::warn("app_lib::capture", "screen capture of display {} failed: {}", chosen.id, raw.error());
    return fail(kNoPixelData);
  }
  return screenshot_data_url(std::move(*raw));
}

void register_capture_commands(host::Dispatcher& d) {
  d.add_async("capture_screen", [](host::Call& c) -> Task<Result<ordered_json>> {
    auto source = c.app().service<platform::DisplaySource>();
    if (!source) co_return fail("screen capture is not available");
    // A named job: g++ 12 mishandles lambda temporaries inside a co_await expression.
    auto job = [source] { return capture_main_display(*source); };
    // A placeholder to assign to inside the try block; it is either overwritten or left behind by
    // one of the catches.
    Result<std::string> url = fail("");
    try {
      url = co_await c.app().runtime().run_blocking(std::move(job));
    } catch (const std::exception& e) {
      co_return fail(std::string("screen capture job failed: ") + e.what());
    } catch (...) {
      co_return fail("screen capture job failed");
    }
    CO_TRY(auto data_url, std::move(url));
    co_return ordered_json(std::move(data_url));
  });
}

}  // namespace dorv::service
