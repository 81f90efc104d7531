// The page commands of the overlays.
#include "host/dispatcher.hpp"
#include "windows/commands.hpp"
#include "windows/overlays.hpp"

namespace dorv::windows {
namespace {

using host::Call;
using host::null_or;

// Shares of both states, so that they live as long as the command that uses them.
struct OverlayState {
  std::shared_ptr<DockState> dock;
  std::shared_ptr<OverlayMemory> memory;
};
Result<OverlayState> overlay_state(const Call& c) {
  // Either lookup failing ends the command before any window is touched.
  auto dock = TRY(c.state<DockState>("dockState"));
  auto memory = TRY(c.state<OverlayMemory>("overlayMemory"));
  return OverlayState{std::move(dock), std::move(memory)};
}

// The openers share one signature although only the help one uses the dock: opening help while it
// is visible hides it and lays the dock out again.
template <Task<Status> (*open)(host::App&, std::shared_ptr<DockState>, std::shared_ptr<OverlayMemory>)>
Task<Result<ordered_json>> open_overlay(Call& c) {
  CO_TRY(auto state, overlay_state(c));
  co_return null_or(co_await open(c.app(), state.dock, state.memory));
}

template <Status (*close)(host::App&, DockState&, OverlayMemory&)>
Result<ordered_json> close_overlay(Call& c) {
  auto state = TRY(overlay_state(c));
  return null_or(close(c.app(), *state.dock, *state.memory));
}

}  // namespace

void register_overlay_commands(host::Dispatcher& d) {
  d.add_async("open_panel_window", open_overlay<show_panel_window>);
  d.add_async("open_notes_window", open_overlay<show_notes_window>);
  // Help has no close command here, because this one works as a toggle.
  d.add_async("open_help_window", open_overlay<open_help_window>);
  d.add_sync("close_panel_window", close_overlay<hide_panel_window>);
  d.add_sync("close_notes_window", close_overlay<hide_notes_window>);
}

}  // namespace dorv::windows
