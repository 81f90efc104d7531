// The page commands of the dockable panels and of the dock.
#include <fmt/format.h>

#include "windows/commands.hpp"
#include "core/json_decode.hpp"
#include "host/dispatcher.hpp"
#include "windows/command_args.hpp"
#include "windows/dock.hpp"
#include "windows/dockable.hpp"

namespace dorv::windows {
namespace {

using host::Call;

constexpr const char* kExpectedKinds = "expected one of `context`, `input`, `listen`";

// dock_kind_from_label decides which names count; kExpectedKinds only feeds the error texts, so a
// new kind has to be added to both.
Result<DockWindowKind> decode_kind(const json& value) {
  auto text = TRY(decode_variant_name(value, kExpectedKinds));
  if (auto kind = dock_kind_from_label(text)) return *kind;
  return fail(fmt::format("unknown variant `{}`, {}", text, kExpectedKinds));
}

// Takes the raw JSON and decodes it here, so that a bad kind is reported as an invalid "window"
// argument.
Result<DockWindowKind> window_arg(const Call& c) {
  auto value = TRY(c.arg<json>("window"));
  auto kind = decode_kind(value);
  if (!kind) return fail(c.invalid_args("window", kind.error()));
  return *kind;
}

using host::null_or;

// The show function is a template argument, so each instance is a plain function that can be
// registered as it stands. It gets its own share of the dock state, because window work it posts
// may run after the command has been answered.
template <Task<Status> (*show)(host::App&, std::shared_ptr<DockState>)>
Task<Result<ordered_json>> open_window(Call& c) {
  CO_TRY(auto dock, c.state<DockState>("dockState"));
  co_return null_or(co_await show(c.app(), std::move(dock)));
}

// Hiding is done within the call, so a reference is enough; the local shared pointer holds the
// state meanwhile.
template <Status (*hide)(host::App&, DockState&)>
Result<ordered_json> close_window(Call& c) {
  auto dock = TRY(c.state<DockState>("dockState"));
  return null_or(hide(c.app(), *dock));
}

}  // namespace

void register_dock_commands(host::Dispatcher& d) {
  d.add_async("open_listen_window", open_window<show_listen_window>);
  d.add_async("open_input_window", open_window<show_input_window>);
  d.add_async("open_context_window", open_window<show_context_window>);
  d.add_sync("close_listen_window", close_window<hide_listen_window>);
  d.add_sync("close_input_window", close_window<hide_input_window>);
  d.add_sync("close_context_window", close_window<hide_context_window>);

  d.add_sync("dock_get_state", [](Call& c) -> Result<ordered_json> {
    auto dock = TRY(c.state<DockState>("dockState"));
    return dock_get_state(*dock);
  });
  d.add_sync("dock_drag_start", [](Call& c) -> Result<ordered_json> {
    // Arguments are decoded before the state is fetched, so a bad argument is what gets reported
    // when both would fail.
    auto kind = TRY(window_arg(c));
    auto at = TRY(pointer_args(c));
    auto dock = TRY(c.state<DockState>("dockState"));
    return null_or(dock_drag_start(c.app(), *dock, kind, at.x, at.y));
  });
  d.add_sync("dock_drag_move", [](Call& c) -> Result<ordered_json> {
    auto kind = TRY(window_arg(c));
    auto at = TRY(pointer_args(c));
    auto dock = TRY(c.state<DockState>("dockState"));
    return null_or(dock_drag_move(c.app(), *dock, kind, at.x, at.y));
  });
  d.add_sync("dock_drag_end", [](Call& c) -> Result<ordered_json> {
    auto kind = TRY(window_arg(c));
    auto dock = TRY(c.state<DockState>("dockState"));
    return null_or(dock_drag_end(c.app(), *dock, kind));
  });
  // Lays out from the current flags and window sizes; no docked flag changes.
  d.add_sync("dock_reflow", [](Call& c) -> Result<ordered_json> {
    auto dock = TRY(c.state<DockState>("dockState"));
    return null_or(dock_layout(c.app(), *dock));
  });
}

}  // namespace dorv::windows
