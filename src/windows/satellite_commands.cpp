// The page commands of the overlays and of the satellite windows.
#include "host/dispatcher.hpp"
#include "windows/command_args.hpp"
#include "windows/commands.hpp"
#include "windows/overlays.hpp"
#include "windows/satellites.hpp"
#include "windows/services.hpp"

namespace dorv::windows {
namespace {

using host::Call;

Result<ordered_json> null_or(const Status& st) {
  if (!st) return fail(st.error());
  return nullptr;
}

struct OverlayState {
  std::shared_ptr<DockState> dock;
  std::shared_ptr<OverlayMemory> memory;
};
Result<OverlayState> overlay_state(const Call& c) {
  auto dock = TRY(c.state<DockState>("dockState"));
  auto memory = TRY(c.state<OverlayMemory>("overlayMemory"));
  return OverlayState{std::move(dock), std::move(memory)};
}

template <Task<Status> (*open)(host::App&, std::shared_ptr<DockState>, std::shared_ptr<OverlayMemory>)>
Task<Result<ordered_json>> open_overlay(Call& c) {
  auto state = overlay_state(c);
  if (!state) co_return fail(state.error());
  auto shown = co_await open(c.app(), state->dock, state->memory);
  co_return null_or(shown);
}

template <Status (*close)(host::App&, DockState&, OverlayMemory&)>
Result<ordered_json> close_overlay(Call& c) {
  auto state = TRY(overlay_state(c));
  return null_or(close(c.app(), *state.dock, *state.memory));
}

template <Task<Status> (*open)(host::App&)>
Task<Result<ordered_json>> open_satellite(Call& c) {
  auto shown = co_await open(c.app());
  co_return null_or(shown);
}

template <void (*close)(host::App&)>
Result<ordered_json> close_satellite(Call& c) {
  close(c.app());
  return nullptr;
}

template <Status (*open)(host::App&)>
Result<ordered_json> open_history(Call& c) {
  return null_or(open(c.app()));
}

Result<FrameChange> frame_args(const Call& c) {
  FrameChange f;
  f.fromX = TRY(window_position_arg(c, "fromX"));
  f.fromY = TRY(window_position_arg(c, "fromY"));
  f.fromHeight = TRY(window_size_arg(c, "fromHeight"));
  f.x = TRY(window_position_arg(c, "x"));
  f.y = TRY(window_position_arg(c, "y"));
  f.width = TRY(window_size_arg(c, "width"));
  f.height = TRY(window_size_arg(c, "height"));
  return f;
}

struct NoteWindowArgs {
  std::string note_id, title;
  double width, height;
};
Result<NoteWindowArgs> note_window_args(const Call& c) {
  NoteWindowArgs a;
  a.note_id = TRY(c.arg<std::string>("noteId"));
  a.title = TRY(c.arg<std::string>("title"));
  a.width = TRY(window_size_arg(c, "width"));
  a.height = TRY(window_size_arg(c, "height"));
  return a;
}

}  // namespace

void register_overlay_commands(host::Dispatcher& d) {
  d.add_async("open_panel_window", open_overlay<show_panel_window>);
  d.add_async("open_notes_window", open_overlay<show_notes_window>);
  d.add_async("open_help_window", open_overlay<open_help_window>);
  d.add_sync("close_panel_window", close_overlay<hide_panel_window>);
  d.add_sync("close_notes_window", close_overlay<hide_notes_window>);
}

void register_satellite_commands(host::Dispatcher& d) {
  d.add_async("open_listen_rail_window", open_satellite<open_listen_rail_window>);
  d.add_sync("close_listen_rail_window", close_satellite<close_listen_rail_window>);
  d.add_async("open_listen_transcript_window", open_satellite<open_listen_transcript_window>);
  d.add_async("open_notes_rail_window", open_satellite<open_notes_rail_window>);
  d.add_async("open_hub_brightness_window", [](Call& c) -> Task<Result<ordered_json>> {
    auto center = window_position_arg(c, "contentCenterY");
    if (!center) co_return fail(center.error());
    auto shown = co_await open_hub_brightness_window(c.app(), *center);
    co_return null_or(shown);
  });
  d.add_sync("close_hub_brightness_window", close_satellite<close_hub_brightness_window>);
  d.add_sync("open_input_history_window", open_history<open_input_history_window>);
  d.add_sync("open_context_history_window", open_history<open_context_history_window>);
  d.add_async("open_detached_note_window", [](Call& c) -> Task<Result<ordered_json>> {
    auto args = note_window_args(c);
    if (!args) co_return fail(args.error());
    auto opened = co_await open_detached_note_window(c.app(), args->note_id, args->title, args->width, args->height);
    co_return null_or(opened);
  });
  d.add_sync("close_detached_note_window", [](Call& c) -> Result<ordered_json> {
    auto note_id = TRY(c.arg<std::string>("noteId"));
    close_detached_note_window(c.app(), note_id);
    return nullptr;
  });
  d.add_async("set_window_frame_atomic", [](Call& c) -> Task<Result<ordered_json>> {
    auto change = frame_args(c);
    if (!change) co_return fail(change.error());
    auto applied = co_await set_window_frame_atomic(c.app(), c.window(), *change);
    co_return null_or(applied);
  });
  d.add_sync("set_listen_window_visible", [](Call& c) -> Result<ordered_json> {
    auto visible = TRY(c.arg<bool>("visible"));
    return null_or(set_listen_window_visible(c.app(), visible));
  });
}

}  // namespace dorv::windows
