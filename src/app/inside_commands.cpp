#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

#include "app/command_groups.hpp"
#include "core/json_decode.hpp"
#include "host/dispatcher.hpp"
#include "live/listen_context.hpp"
#include "windows/services.hpp"

namespace dorv::app {
namespace {

constexpr std::array<std::string_view, 5> kRailContents{"compact", "transcript", "context", "history", "translate"};

constexpr const char* kExpectedRailContents =
    "expected one of `compact`, `transcript`, `context`, `history`, `translate`";

Result<std::string> decode_rail_content(const json& value) {
  auto text = TRY(decode_variant_name(value, kExpectedRailContents));
  for (auto variant : kRailContents)
    if (text == variant) return text;
  return fail(fmt::format("unknown variant `{}`, {}", text, kExpectedRailContents));
}

ordered_json rect(double x, double y, double width, double height) {
  ordered_json out = ordered_json::object();
  out["x"] = x;
  out["y"] = y;
  out["width"] = width;
  out["height"] = height;
  return out;
}

// Null while the listen window or one of its queries is missing; the rail page asks again.
ordered_json rail_target_rect(host::App& app, const std::string& content) {
  if (content == "compact") {
    auto place = windows::listen_rail_rect(app);
    return place ? rect(place->x, place->y, 48, 230) : ordered_json(nullptr);
  }
  if (content == "context") {
    auto place = windows::window_logical_position(app, "listen");
    return place ? rect(place->x, place->y, 600, 420) : ordered_json(nullptr);
  }
  double width = content == "history" ? 360 : 320;
  auto place = windows::left_of_window(app, "listen", width);
  if (!place) return nullptr;
  return rect(place->x, place->y, width, windows::window_logical_height(app, "listen").value_or(230));
}

void add_close(host::Dispatcher& d, const char* command, const char* label) {
  d.add_sync(command, [label](host::Call& c) -> Result<ordered_json> {
    windows::hide_window_by_label(c.app(), label);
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
    auto value = TRY(c.arg<json>("content"));
    auto content = decode_rail_content(value);
    if (!content) return fail(c.invalid_args("content", content.error()));
    return rail_target_rect(c.app(), *content);
  });

  d.add_sync("dock_reflow", [](host::Call& c) -> Result<ordered_json> {
    auto dock = TRY(c.state<windows::DockState>("dockState"));
    TRY(windows::dock_layout(c.app(), *dock));
    return nullptr;
  });

  add_close(d, "close_input_history_window", "inputhistory");
  add_close(d, "close_context_history_window", "contexthistory");
  add_close(d, "close_listen_transcript_window", "listentranscript");
}

}  // namespace dorv::app
