/*
 * Opens, places and resizes the small windows that sit beside larger ones such as "listen",
 * "notes" and "main". An opener first looks its label up in the shell: a window that exists is
 * shown again, usually after a move, and a missing one is built and finished on the main thread,
 * where panels are placed, converted, shown and attached to their parent. Positions are computed
 * in logical units from the neighbour's current frame, and come back empty when it cannot be read,
 * which skips the move. Frame changes asked for by a page are posted to the main thread and
 * answered once.
 */
#include "windows/satellites.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/async_result.hpp>
#include <functional>
#include <utility>

#include "shell/emit.hpp"
#include "windows/best_effort.hpp"
#include "windows/panel.hpp"
#include "windows/services.hpp"

namespace dorv::windows {
namespace {

constexpr double kGap = 10;
constexpr double kRailWidth = 48, kRailHeight = 230;
constexpr double kTranscriptWidth = 320;
constexpr double kNotesRailWidth = 56;
constexpr double kSliderWidth = 240, kSliderHeight = 40;
constexpr double kHistoryWidth = 320, kHistoryMaxHeight = 500;
constexpr const char* kFrameCancelled = "Atomic window-frame update was cancelled";

struct LogicalFrame {
  shell::LogicalPosition at;
  shell::LogicalSize size;
};

// Zero and negative factors are refused here because the callers divide by the result.
std::optional<double> scale_of(const shell::WindowPtr& window) {
  auto s = window->scale_factor();
  if (!s || *s <= 0) return std::nullopt;
  return *s;
}

// Outer position and outer size over the scale factor.
std::optional<LogicalFrame> logical_frame(host::App& app, const std::string& label) {
  auto window = app.shell().window(label);
  if (!window) return std::nullopt;
  auto s = scale_of(window);
  auto at = window->outer_position();
  auto size = window->outer_size();
  if (!s || !at || !size) return std::nullopt;
  // At scale 2 a window at physical x 300, 200 pixels wide, becomes x 150 and width 100.
  return LogicalFrame{{at->x / *s, at->y / *s}, {size->width / *s, size->height / *s}};
}

std::optional<shell::LogicalSize> logical_inner_size(const shell::WindowPtr& window) {
  // Accepts null, so callers can pass the result of a lookup by label straight in.
  if (!window) return std::nullopt;
  auto s = scale_of(window);
  auto size = window->inner_size();
  if (!s || !size) return std::nullopt;
  return shell::LogicalSize{size->width / *s, size->height / *s};
}

// Jobs handed over on the main thread run at once, as the shell does for its own messages there.
Status run_on_main(shell::Shell& shell, std::function<void()> job) {
  // On the main thread the job has finished when this returns. From another thread, success only
  // means that it was queued.
  if (shell.on_main_thread()) {
    job();
    return ok();
  }
  return shell.post_to_main(std::move(job));
}

// How a new satellite panel is finished on the main thread.
struct Finish {
  std::string label;
  // A label and not a window: it is looked up when the panel is finished, and a parent missing by
  // then leaves the panel unattached.
  std::string parent;
  std::function<std::optional<shell::LogicalPosition>()> place;  // empty: the system's placement
  // Asks for placement after the show, because the rail's position depends on its own live width.
  bool notes_rail = false;
  std::string history_owner;  // non-empty for a history window
};

void finish_satellite_panel(host::App& app, const shell::WindowPtr& window, const Finish& f) {
  auto& shell = app.shell();
  // Moved while still hidden, so that the panel does not appear in one place and then jump to
  // another.
  if (f.place)
    if (auto at = f.place()) log_if_failed(window->set_logical_position(*at), "set_logical_position");
  log_if_failed(finish_panel(app, window, true), "finish_panel");
  auto attach = [&] {
    if (auto parent = shell.window(f.parent)) attach_child_window(parent, window);
  };
  if (!f.history_owner.empty()) {
    attach();
    // Installed only here, when the history window is built. Reopening it takes another path, so
    // the owner does not collect a second handler each time.
    if (auto owner = shell.window(f.history_owner)) follow_owner_window(app, owner, f.history_owner, f.label);
    log_if_failed(window->show(), "show");
    return;
  }
  log_if_failed(window->show(), "show");
  // By now the window is found under its label and its real width can be read, so the gap to
  // "notes" comes out right even if the width differs from the one asked for.
  if (f.notes_rail)
    if (auto at = notes_rail_position(app)) log_if_failed(window->set_logical_position(*at), "set_logical_position");
  attach();
}

Status build_satellite(host::App& app, shell::WindowSpec spec, Finish finish) {
  auto& shell = app.shell();
  auto window = TRY(shell.build_window(spec));
  // Only a failed build or a refused post reaches the caller; failures while finishing are logged.
  // `app` is captured by reference and has to outlive the queued job.
  return run_on_main(shell, [&app, window, finish = std::move(finish)] { finish_satellite_panel(app, window, finish); });
}

double history_height(host::App& app, const std::string& owner_label) {
  auto inner = logical_inner_size(app.shell().window(owner_label));
  if (!inner) return kHistoryMaxHeight;
  // An owner 320 high gives 320, one 700 high is cut to 500, and one of height 0 gives 1. An
  // unreadable owner gives the full 500.
  return std::clamp(inner->height, 1.0, kHistoryMaxHeight);
}

Status open_history_window(host::App& app, const std::string& label, const std::string& owner, const std::string& type) {
  auto& shell = app.shell();
  double height = history_height(app, owner);
  if (auto window = shell.window(label)) {
    // The owner may have moved or been resized while the history was hidden, so both are brought
    // up to date before it shows.
    if (auto at = left_of_window(app, owner, kHistoryWidth))
      log_if_failed(window->set_logical_position(*at), "set_logical_position");
    log_if_failed(window->set_logical_size({kHistoryWidth, height}), "set_logical_size");
    log_if_failed(window->show(), "show");
    // The page of an existing window has already run its initial script, so the type reaches it as
    // an event; a new window gets it through the script below.
    dorv::shell::emit_to_or_log(shell, label, "conversationhistory:show", type);
    return ok();
  }
  auto spec = panel_window_spec(label, label, kHistoryWidth, height);
  // Appended after panel_window_spec has written the route script, hence the leading space. The
  // type goes between the quotes unescaped, so it must not contain a quote; the callers here pass
  // "ask" and "vision".
  spec.initialization_script += fmt::format(" window.__conversationHistoryInitialType = '{}';", type);
  // The placement runs later on the main thread, so `owner` is copied into it: the reference
  // parameter may be gone by then.
  Finish finish{label, owner, [&app, owner] { return left_of_window(app, owner, kHistoryWidth); }, false, owner};
  return build_satellite(app, std::move(spec), std::move(finish));
}

// Answers once: with the job's result, or as cancelled when the job is dropped without running.
class OneReply {
 public:
  explicit OneReply(std::function<void(Status)> resume) : resume_(std::move(resume)) {}
  OneReply(const OneReply&) = delete;
  ~OneReply() { send(fail(kFrameCancelled)); }
  void send(Status st) {
    // The exchange returns the old value, so of several senders only the first calls resume_.
    // After a real answer the destructor's "cancelled" therefore has no effect.
    if (!sent_.exchange(true)) resume_(std::move(st));
  }

 private:
  std::function<void(Status)> resume_;
  std::atomic<bool> sent_{false};
};

Status apply_atomic_frame(shell::Shell& shell, const std::string& label, const FrameChange& change) {
  // Looked up by label when the job runs, since the window may have closed while the job was
  // waiting.
  auto window = shell.window(label);
  if (!window) return fail("window not found");
  double s = TRY(window->scale_factor());
  if (s <= 0) return fail("window has no usable scale factor");
  auto at = TRY(window->outer_position());
  auto size = TRY(window->outer_size());
  // Position and size are read in the same job that sets the frame, so the origin starts from
  // where the window is now and not from where the page last saw it.
  auto origin = atomic_frame_origin({at.x / s, at.y / s}, size.height / s, change);
  // At least one pixel, so a tiny size does not round to zero and no negative number can wrap
  // around in the unsigned cast.
  auto pixels = [s](double logical) { return static_cast<std::uint32_t>(std::max(1, shell::to_physical_pixels(logical, s))); };
  return window->set_frame({shell::to_physical_pixels(origin.x, s), shell::to_physical_pixels(origin.y, s)},
                           {pixels(change.width), pixels(change.height)});
}

ordered_json rect(shell::LogicalPosition at, double width, double height) {
  ordered_json out = ordered_json::object();
  out["x"] = at.x;
  out["y"] = at.y;
  out["width"] = width;
  out["height"] = height;
  return out;
}

}  // namespace

std::optional<shell::LogicalPosition> window_logical_position(host::App& app, const std::string& label) {
  auto window = app.shell().window(label);
  if (!window) return std::nullopt;
  auto s = scale_of(window);
  auto at = window->outer_position();
  if (!s || !at) return std::nullopt;
  return shell::LogicalPosition{at->x / *s, at->y / *s};
}

std::optional<double> window_logical_height(host::App& app, const std::string& label) {
  auto frame = logical_frame(app, label);
  if (!frame) return std::nullopt;
  return frame->size.height;
}

std::optional<shell::LogicalPosition> listen_rail_rect(host::App& app) {
  auto listen = logical_frame(app, "listen");
  if (!listen) return std::nullopt;
  // Left of "listen" and centred on its height: with "listen" at (500, 100) and 420 high, x is 500
  // - 10 - 48 = 442 and y is 100 + (420 - 230) / 2 = 195.
  return shell::LogicalPosition{listen->at.x - kGap - kRailWidth, listen->at.y + (listen->size.height - kRailHeight) / 2};
}

std::optional<shell::LogicalPosition> listen_transcript_position(host::App& app) {
  auto listen = logical_frame(app, "listen");
  if (!listen) return std::nullopt;
  return shell::LogicalPosition{listen->at.x + listen->size.width + kGap, listen->at.y};
}

std::optional<shell::LogicalPosition> left_of_window(host::App& app, const std::string& label, double width) {
  auto at = window_logical_position(app, label);
  if (!at) return std::nullopt;
  // For a window at x 500 and a width of 320 the result is 500 - 10 - 320 = 170, with the tops
  // aligned.
  return shell::LogicalPosition{at->x - kGap - width, at->y};
}

std::optional<shell::LogicalPosition> hub_brightness_position(host::App& app, double content_center_y) {
  auto main = logical_frame(app, "main");
  if (!main) return std::nullopt;
  // The centre is measured from the top of "main". With "main" at (100, 50), 400 wide, and a
  // centre of 60, the slider goes to x 504 and y 50 + 60 - 20 = 90. The gap is 4 here, not kGap.
  return shell::LogicalPosition{main->at.x + main->size.width + 4, main->at.y + content_center_y - kSliderHeight / 2};
}

std::optional<shell::LogicalPosition> notes_rail_position(host::App& app) {
  auto notes = window_logical_position(app, "notes");
  if (!notes) return std::nullopt;
  // Before the rail exists its planned width of 56 is used, so "notes" at x 600 gives 600 - 10 -
  // 56 = 534.
  auto own = logical_inner_size(app.shell().window("notesrail"));
  double width = own ? own->width : kNotesRailWidth;
  return shell::LogicalPosition{notes->x - kGap - width, notes->y};
}

Task<Status> open_listen_rail_window(host::App& app) {
  const std::string label = "listenrail";
  if (auto window = app.shell().window(label)) {
    // An existing rail is shown where it stands; unlike the transcript it is not placed again.
    log_if_failed(window->show(), "show");
    co_return ok();
  }
  Finish finish{label, "listen", [&app] { return listen_rail_rect(app); }};
  co_return build_satellite(app, panel_window_spec(label, label, kRailWidth, kRailHeight), std::move(finish));
}

Task<Status> open_listen_transcript_window(host::App& app) {
  const std::string label = "listentranscript";
  // Read before the branch because both paths use it. When it is unknown, an existing window keeps
  // its size and a new one starts 420 high.
  auto height = window_logical_height(app, "listen");
  if (auto window = app.shell().window(label)) {
    if (auto at = listen_transcript_position(app))
      log_if_failed(window->set_logical_position(*at), "set_logical_position");
    if (height) log_if_failed(window->set_logical_size({kTranscriptWidth, *height}), "set_logical_size");
    log_if_failed(window->show(), "show");
    co_return ok();
  }
  Finish finish{label, "listen", [&app] { return listen_transcript_position(app); }};
  co_return build_satellite(app, panel_window_spec(label, label, kTranscriptWidth, height.value_or(420)),
                            std::move(finish));
}

Task<Status> open_notes_rail_window(host::App& app) {
  const std::string label = "notesrail";
  if (auto window = app.shell().window(label)) {
    if (auto at = notes_rail_position(app)) log_if_failed(window->set_logical_position(*at), "set_logical_position");
    log_if_failed(window->show(), "show");
    co_return ok();
  }
  double height = window_logical_height(app, "notes").value_or(480);
  // The placement is left empty on purpose: the `true` sets notes_rail, and the position is worked
  // out after the show.
  Finish finish{label, "notes", {}, true};
  co_return build_satellite(app, panel_window_spec(label, label, kNotesRailWidth, height), std::move(finish));
}

Task<Status> open_hub_brightness_window(host::App& app, double content_center_y) {
  const std::string label = "hubbrightness";
  if (auto window = app.shell().window(label)) {
    if (auto at = hub_brightness_position(app, content_center_y))
      log_if_failed(window->set_logical_position(*at), "set_logical_position");
    log_if_failed(window->show(), "show");
    co_return ok();
  }
  // The offset is captured by value, since the placement may run after this coroutine has
  // returned.
  Finish finish{label, "main", [&app, content_center_y] { return hub_brightness_position(app, content_center_y); }};
  co_return build_satellite(app, panel_window_spec(label, label, kSliderWidth, kSliderHeight), std::move(finish));
}

Status open_input_history_window(host::App& app) { return open_history_window(app, "inputhistory", "input", "ask"); }

Status open_context_history_window(host::App& app) {
  return open_history_window(app, "contexthistory", "context", "vision");
}

void follow_owner_window(host::App& app, const shell::WindowPtr& owner, const std::string& owner_label,
                         const std::string& history_label) {
  // By label, each time: the handler lives inside the owner and holds no window itself.
  owner->on_window_event([&shell = app.shell(), owner_label, history_label](const shell::WindowEvent& event) {
    // Only the height has to follow by hand; moves are covered by the attachment to the owner. The
    // width stays at kHistoryWidth.
    if (event.kind != shell::WindowEventKind::resized) return;
    auto owner_now = shell.window(owner_label);
    auto history = shell.window(history_label);
    if (!owner_now || !history) return;
    auto inner = logical_inner_size(owner_now);
    if (!inner) return;
    log_if_failed(history->set_logical_size({kHistoryWidth, std::clamp(inner->height, 1.0, kHistoryMaxHeight)}), "set_logical_size");
  });
}

void close_listen_rail_window(host::App& app) { hide_window_by_label(app, "listenrail"); }
void close_listen_transcript_window(host::App& app) { hide_window_by_label(app, "listentranscript"); }
void close_hub_brightness_window(host::App& app) { hide_window_by_label(app, "hubbrightness"); }
void close_input_history_window(host::App& app) { hide_window_by_label(app, "inputhistory"); }
void close_context_history_window(host::App& app) { hide_window_by_label(app, "contexthistory"); }

Task<Status> open_detached_note_window(host::App& app, const std::string& note_id, const std::string& title,
                                       double width, double height) {
  auto& shell = app.shell();
  // One label for each note, so note "7" has a single window, "detached-note-7". Opening it again
  // shows and focuses that window and ignores the new title and size.
  const std::string label = "detached-note-" + note_id;
  if (auto window = shell.window(label)) {
    log_if_failed(window->show(), "show");
    log_if_failed(window->set_focus(), "set_focus");
    co_return ok();
  }
  // The shell refuses a label outside its alphabet, which also keeps the note id out of the script.
  shell::WindowSpec spec;
  spec.label = label;
  set_page_route(spec, "detached-note?noteId=" + note_id);
  spec.title = title;
  spec.width = width;
  spec.height = height;
  spec.resizable = true;
  // Unlike the panel specs this one starts visible and resizable, and the window is never
  // converted, so it is absent from the panel registry and has no parent.
  spec.visible = true;
  spec.transparent = true;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.content_protected = true;
  CO_TRY(auto window, shell.build_window(spec));
  // The job holds the window itself, so it can still style it after this coroutine has ended. The
  // result only tells whether the job was accepted.
  co_return shell.post_to_main([window] {
    make_window_transparent(window);
    log_if_failed(window->show(), "show");
    log_if_failed(window->set_focus(), "set_focus");
  });
}

void close_detached_note_window(host::App& app, const std::string& note_id) {
  // Closed where the other satellites are hidden by label. Nothing happens when the note has no
  // window.
  if (auto window = app.shell().window("detached-note-" + note_id)) log_if_failed(window->close(), "close");
}

ordered_json get_listen_rail_target_rect(host::App& app, const std::string& content) {
  // "compact" is the rail's own frame. "context" starts at the corner of "listen" itself, and the
  // remaining contents sit to its left at its height. An unreadable "listen" gives null.
  if (content == "compact") {
    auto at = listen_rail_rect(app);
    return at ? rect(*at, kRailWidth, kRailHeight) : ordered_json(nullptr);
  }
  if (content == "context") {
    auto at = window_logical_position(app, "listen");
    return at ? rect(*at, 600, 420) : ordered_json(nullptr);
  }
  // Only "history" is 360 wide; "transcript" and "translate" share 320.
  double width = content == "history" ? 360 : 320;
  auto at = left_of_window(app, "listen", width);
  if (!at) return nullptr;
  return rect(*at, width, window_logical_height(app, "listen").value_or(230));
}

shell::LogicalPosition atomic_frame_origin(shell::LogicalPosition current, double current_height,
                                           const FrameChange& change) {
  // The page's move is applied to the real position, and the height difference keeps the bottom
  // edge as reference. At (100, 200) with height 300, a change from (90, 200) with height 280 to
  // (70, 200) gives x 100 - 20 = 80 and y 200 + 20 + 0 = 220.
  return {current.x + (change.x - change.from_x), current.y + (current_height - change.from_height) + (change.y - change.from_y)};
}

Task<Status> set_window_frame_atomic(host::App& app, const std::string& label, const FrameChange& change) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Status)>(
      [&shell = app.shell()](auto handler, std::string label, FrameChange change) {
        // The completion handler can only be moved, while the std::function in OneReply needs
        // something copyable, so it is kept behind a shared pointer.
        auto slot = std::make_shared<decltype(handler)>(std::move(handler));
        auto reply = std::make_shared<OneReply>([slot](Status st) {
          // The coroutine resumes on its own executor; otherwise it would continue on the main
          // thread, inside the job that answered.
          auto executor = asio::get_associated_executor(*slot);
          asio::post(executor, [slot, st = std::move(st)]() mutable { std::move(*slot)(std::move(st)); });
        });
        // The job holds the reply; dropping the job unrun answers "cancelled".
        auto posted = shell.post_to_main(
            [&shell, label = std::move(label), change, reply] { reply->send(apply_atomic_frame(shell, label, change)); });
        // The local `reply` is still alive even if the refused job has been destroyed, so the
        // post's own error is sent before the destructor could answer "cancelled".
        if (!posted) reply->send(fail(posted.error()));
      },
      asio::use_awaitable, label, change);
}

Status set_listen_window_visible(host::App& app, bool visible) {
  auto& shell = app.shell();
  auto listen = shell.window("listen");
  auto rail = shell.window("listenrail");
  // Without both windows there is no link to make or undo, so "listen" alone is shown or hidden,
  // and having neither counts as success.
  if (!listen || !rail) {
    if (listen) log_if_failed(visible ? listen->show() : listen->hide(), visible ? "show" : "hide");
    return ok();
  }
  return run_on_main(shell, [listen, rail, visible] {
    if (visible) {
      // The parent is on screen before the rail is attached to it; hiding runs the other way round
      // and detaches first.
      log_if_failed(listen->show(), "show");
      attach_child_window(listen, rail);
    } else {
      // Hidden with its parent otherwise: the rail stays on screen on its own.
      detach_child_window(listen, rail);
      log_if_failed(listen->hide(), "hide");
      log_if_failed(rail->show(), "show");
    }
  });
}

}  // namespace dorv::windows
