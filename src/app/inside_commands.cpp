/*
 * Registers commands that clear the listen context, compute the listen rail's target rectangle,
 * reflow the dock and close three windows. The handlers decode their arguments, fetch shared state
 * and leave the work to the live and windows layers. A failed step returns early through TRY and
 * becomes the command's error.
 */
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

#include "app/command_groups.hpp"
#include "core/json_decode.hpp"
#include "host/dispatcher.hpp"
#include "live/listen_context.hpp"
#include "windows/dock.hpp"
#include "windows/satellites.hpp"

namespace dorv::app {
namespace {

// The names are repeated by hand in kExpectedRailContents, so both must change together and the
// array's size with them.
constexpr std::array<std::string_view, 5> kRailContents{"compact", "transcript", "context", "history", "translate"};

constexpr const char* kExpectedRailContents =
    "expected one of `compact`, `transcript`, `context`, `history`, `translate`";

// The comparison is exact: "history" is returned as it is, while "History" fails with "unknown
// variant `History`, expected one of ...".
Result<std::string> decode_rail_content(const json& value) {
  auto text = TRY(decode_variant_name(value, kExpectedRailContents));
  for (auto variant : kRailContents)
    if (text == variant) return text;
  return fail(fmt::format("unknown variant `{}`, {}", text, kExpectedRailContents));
}

// The window function is a template argument, so the handler captures nothing. It returns void, so
// a close that goes wrong cannot be reported this way and the reply is null.
template <void (*close)(host::App&)>
void add_close(host::Dispatcher& d, const char* command) {
  d.add_sync(command, [](host::Call& c) -> Result<ordered_json> {
    close(c.app());
    return nullptr;
  });
}

}  // namespace

void register_inside_commands(host::Dispatcher& d) {
  d.add_sync("clear_listen_context", [](host::Call& c) -> Result<ordered_json> {
    auto context = TRY(c.lock_state<live::ListenContextStore>("listenContextStore"));
    context->reset();
    return nullptr;
  });

  d.add_sync("get_listen_rail_target_rect", [](host::Call& c) -> Result<ordered_json> {
    // Read as plain JSON first, so that a wrong type and an unknown name are both reported as
    // invalid arguments for "content".
    auto value = TRY(c.arg<json>("content"));
    auto content = decode_rail_content(value);
    if (!content) return fail(c.invalid_args("content", content.error()));
    return windows::get_listen_rail_target_rect(c.app(), *content);
  });

  d.add_sync("dock_reflow", [](host::Call& c) -> Result<ordered_json> {
    auto dock = TRY(c.state<windows::DockState>("dockState"));
    TRY(windows::dock_layout(c.app(), *dock));
    return nullptr;
  });

  add_close<windows::close_input_history_window>(d, "close_input_history_window");
  add_close<windows::close_context_history_window>(d, "close_context_history_window");
  add_close<windows::close_listen_transcript_window>(d, "close_listen_transcript_window");
}

}  // namespace dorv::app
