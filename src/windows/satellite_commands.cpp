// The page commands of the satellite windows.
#include <fmt/format.h>

#include <array>
#include <string_view>
#include <tuple>

#include "core/json_decode.hpp"
#include "core/record_fields.hpp"
#include "host/dispatcher.hpp"
#include "windows/command_args.hpp"
#include "windows/commands.hpp"
#include "windows/satellites.hpp"
#include "windows/services.hpp"

namespace dorv::windows {
namespace {

using host::Call;

using host::null_or;

// The same names, in the same order, are spelled out in the error text below; a new content has to
// be added to both.
constexpr std::array<std::string_view, 5> kRailContents{"compact", "transcript", "context", "history", "translate"};

constexpr const char* kExpectedRailContents =
    "expected one of `compact`, `transcript`, `context`, `history`, `translate`";

// Fails in two ways: decode_variant_name refuses a value it cannot read as a name, and the loop
// refuses a name outside the list. "notes", for example, ends as "unknown variant `notes`,
// expected one of ...".
Result<std::string> decode_rail_content(const json& value) {
  auto text = TRY(decode_variant_name(value, kExpectedRailContents));
  for (auto variant : kRailContents)
    if (text == variant) return text;
  return fail(fmt::format("unknown variant `{}`, {}", text, kExpectedRailContents));
}

// The opener is a template argument, not a capture, so the coroutine depends on no closure that
// might be destroyed while it is suspended.
template <Task<Status> (*open)(host::App&)>
Task<Result<ordered_json>> open_satellite(Call& c) {
  auto shown = co_await open(c.app());
  co_return null_or(shown);
}

template <void (*close)(host::App&)>
Result<ordered_json> close_satellite(Call& c) {
  // The closers return nothing, so the page gets null whether or not there was a window to close.
  close(c.app());
  return nullptr;
}

template <Status (*open)(host::App&)>
Result<ordered_json> open_history(Call& c) {
  // The history openers give their Status directly, with nothing to await, which is why their
  // commands are registered as synchronous.
  return null_or(open(c.app()));
}

// The arguments of set_window_frame_atomic in the order they are checked.
constexpr auto kFrameChangeFields = std::tuple{
    field("fromX", &FrameChange::from_x), field("fromY", &FrameChange::from_y),
    field("fromHeight", &FrameChange::from_height), field("x", &FrameChange::x),
    field("y", &FrameChange::y), field("width", &FrameChange::width),
    field("height", &FrameChange::height),
};

// A size must be positive, a position need not be.
constexpr bool is_size(double FrameChange::*member) {
  // Picks the check by member: both heights and the width are sizes. The four coordinates may be
  // negative, as on a screen to the left of the primary one.
  return member == &FrameChange::from_height || member == &FrameChange::width || member == &FrameChange::height;
}

Result<FrameChange> frame_args(const Call& c) {
  FrameChange f;
  Status status = ok();
  // The callback cannot return the error to the caller itself, so it leaves it in `status`; the
  // TRY after the loop passes it on before a half-filled `f` could be returned.
  every_field(kFrameChangeFields, [&](const auto& field, std::size_t) {
    auto value = is_size(field.member) ? window_size_arg(c, field.key) : window_position_arg(c, field.key);
    if (!value) status = fail(value.error());
    else f.*field.member = *value;
    return status.has_value();
  });
  TRY(status);
  return f;
}

// Owns its strings, so it can be passed by value into the command's coroutine and outlive the
// decoding.
struct NoteWindowArgs {
  std::string note_id, title;
  double width, height;
};
Result<NoteWindowArgs> note_window_args(const Call& c) {
  NoteWindowArgs a;
  // The order decides which error the page sees when several arguments are bad: a wrong noteId
  // hides a wrong width.
  a.note_id = TRY(c.arg<std::string>("noteId"));
  a.title = TRY(c.arg<std::string>("title"));
  a.width = TRY(window_size_arg(c, "width"));
  a.height = TRY(window_size_arg(c, "height"));
  return a;
}

}  // namespace

void register_satellite_commands(host::Dispatcher& d) {
  d.add_async("open_listen_rail_window", open_satellite<open_listen_rail_window>);
  d.add_sync("close_listen_rail_window", close_satellite<close_listen_rail_window>);
  d.add_async("open_listen_transcript_window", open_satellite<open_listen_transcript_window>);
  d.add_async("open_notes_rail_window", open_satellite<open_notes_rail_window>);
  // The first function decodes the argument, the second receives it by value as `center`. A
  // position check is used because the offset need not be positive.
  d.add_async(
      "open_hub_brightness_window", [](Call& c) { return window_position_arg(c, "contentCenterY"); },
      [](Call& c, double center) -> Task<Result<ordered_json>> {
        co_return null_or(co_await open_hub_brightness_window(c.app(), center));
      });
  d.add_sync("close_hub_brightness_window", close_satellite<close_hub_brightness_window>);
  d.add_sync("open_input_history_window", open_history<open_input_history_window>);
  d.add_sync("open_context_history_window", open_history<open_context_history_window>);
  d.add_async("open_detached_note_window", note_window_args, [](Call& c, NoteWindowArgs a) -> Task<Result<ordered_json>> {
    co_return null_or(co_await open_detached_note_window(c.app(), a.note_id, a.title, a.width, a.height));
  });
  d.add_sync("close_detached_note_window", [](Call& c) -> Result<ordered_json> {
    // Only the id is needed, since the window's label is built from it. A note without an open
    // window still answers null.
    auto note_id = TRY(c.arg<std::string>("noteId"));
    close_detached_note_window(c.app(), note_id);
    return nullptr;
  });
  d.add_async("set_window_frame_atomic", frame_args, [](Call& c, FrameChange change) -> Task<Result<ordered_json>> {
    // The frame changed is that of the window the call came from; the page cannot name another
    // one.
    co_return null_or(co_await set_window_frame_atomic(c.app(), c.window(), change));
  });
  d.add_sync("set_listen_window_visible", [](Call& c) -> Result<ordered_json> {
    auto visible = TRY(c.arg<bool>("visible"));
    return null_or(set_listen_window_visible(c.app(), visible));
  });
  d.add_sync("get_listen_rail_target_rect", [](Call& c) -> Result<ordered_json> {
    // Taken as raw JSON first and decoded separately, so that a bad name is reported as an invalid
    // "content" argument together with the list of accepted names.
    auto value = TRY(c.arg<json>("content"));
    auto content = decode_rail_content(value);
    if (!content) return fail(c.invalid_args("content", content.error()));
    return get_listen_rail_target_rect(c.app(), *content);
  });
  d.add_sync("close_input_history_window", close_satellite<close_input_history_window>);
  d.add_sync("close_context_history_window", close_satellite<close_context_history_window>);
  d.add_sync("close_listen_transcript_window", close_satellite<close_listen_transcript_window>);
}

}  // namespace dorv::windows
