// The page commands of the notch window and of the main bar's drag.
#include "host/dispatcher.hpp"
#include "windows/command_args.hpp"
#include "windows/commands.hpp"
#include "windows/hud_drag.hpp"
#include "windows/notch.hpp"

namespace dorv::windows {
namespace {

using host::Call;

using host::null_or;

}  // namespace

void register_notch_commands(host::Dispatcher& d) {
  // The answer is the bare boolean: a measurement that got no answer in time reaches the page as
  // false, not as an error.
  d.add_sync("has_notch", [](Call& c) -> Result<ordered_json> { return has_notch(c.app()); });
  d.add_sync("show_notch_notification", [](Call& c) -> Result<ordered_json> {
    auto message = TRY(c.arg<std::string>("message"));
    auto type = TRY(c.arg<std::string>("notifType"));
    // The one argument that may be left out; show_notch_notification then fills in its default.
    auto duration = TRY(c.opt<std::uint64_t>("durationMs"));
    return null_or(show_notch_notification(c.app(), message, type, duration));
  });
  d.add_sync("set_notch_interactive", [](Call& c) -> Result<ordered_json> {
    auto interactive = TRY(c.arg<bool>("interactive"));
    return null_or(set_notch_interactive(c.app(), interactive));
  });
  d.add_sync("hud_drag_start", [](Call& c) -> Result<ordered_json> {
    auto at = TRY(pointer_args(c));
    // Looked up at each call, so start, move and end share the one offset kept under this name. If
    // the lookup fails, the command fails with its error and the bar does not move.
    auto drag = TRY(c.state<HudDragState>("hudDragState"));
    return null_or(hud_drag_start(c.app(), *drag, at.x, at.y));
  });
  d.add_sync("hud_drag_move", [](Call& c) -> Result<ordered_json> {
    auto at = TRY(pointer_args(c));
    auto drag = TRY(c.state<HudDragState>("hudDragState"));
    return null_or(hud_drag_move(c.app(), *drag, at.x, at.y));
  });
  // Takes no pointer position: the end only clears the offset, and the bar stays where the last
  // move put it.
  d.add_sync("hud_drag_end", [](Call& c) -> Result<ordered_json> {
    auto drag = TRY(c.state<HudDragState>("hudDragState"));
    return null_or(hud_drag_end(*drag));
  });
  d.add_sync("apply_transparency", [](Call& c) -> Result<ordered_json> {
    // There is no status to pass on, so the page gets null whether or not a main window exists.
    apply_transparency(c.app());
    return nullptr;
  });
}

}  // namespace dorv::windows
