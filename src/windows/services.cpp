#include "windows/services.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/this_coro.hpp>
#include <cmath>
#include <vector>

#include "windows/dock.hpp"
#include "windows/panel.hpp"

namespace dorv::windows {
namespace {

constexpr double kGap = 10;           // between the bar and the row, and between panels

struct Overlay {
  const char* label;
  const char* route;
  double width, height;
};

const Overlay kPanelOverlay{"panel", "#/panel", 900, 600};
const Overlay kNotesOverlay{"notes", "#/notes", 960, 640};


// Runs the job on the main thread and resumes the calling task with its result. Not a coroutine
// itself: g++ 12 destroys lambda temporaries inside a co_await expression twice.
template <class F>
Task<Status> on_main(host::App& app, F job) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Status)>(
      [&shell = app.shell()](auto handler, F job) {
        auto slot = std::make_shared<decltype(handler)>(std::move(handler));
        auto resume = [slot](Status st) {
          auto executor = asio::get_associated_executor(*slot);
          asio::post(executor, [slot, st = std::move(st)]() mutable { std::move(*slot)(std::move(st)); });
        };
        auto posted = shell.post_to_main([job = std::move(job), resume]() mutable { resume(job()); });
        if (!posted) resume(fail(posted.error()));
      },
      asio::use_awaitable, std::move(job));
}

// Below "main", horizontally centred on it, in logical pixels.
Result<shell::LogicalPosition> below_main(host::App& app, double width) {
  auto main = app.shell().window("main");
  if (!main) return fail("main window not found");
  double s = TRY(main->scale_factor());
  auto pos = TRY(main->outer_position());
  auto size = TRY(main->outer_size());
  return shell::LogicalPosition{pos.x / s + size.width / s / 2 - width / 2, pos.y / s + size.height / s + kGap};
}

Status show_or_build(host::App& app, const std::string& label, const std::string& route, double width, double height) {
  if (auto existing = app.shell().window(label)) {
    TRY(existing->show());
    return ok();
  }
  auto place = TRY(below_main(app, width));
  shell::WindowSpec spec;
  spec.label = label;
  spec.url = "index.html" + route;
  spec.width = width;
  spec.height = height;
  spec.position = place;
  spec.visible = false;
  spec.transparent = true;
  spec.decorations = false;
  spec.shadow = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.content_protected = true;
  auto window = TRY(app.shell().build_window(spec));
  make_window_transparent(window);
  convert_to_panel(app, window);
  TRY(window->show());
  return ok();
}

// The docked windows an overlay hides while it is shown, and shows again when it goes.
struct Remembered {
  const char* label;
  bool OverlayRecord::*flag;
};
constexpr Remembered kRemembered[] = {{"listen", &OverlayRecord::listen},
                                      {"listenrail", &OverlayRecord::listenrail},
                                      {"context", &OverlayRecord::context},
                                      {"input", &OverlayRecord::input}};

Status place_overlay_now(host::App& app, OverlayMemory& memory, const Overlay& overlay) {
  std::vector<const char*> to_hide;
  {
    auto record = TRY(memory.lock());
    if (!record->captured) {
      for (const auto& r : kRemembered) {
        bool shown = is_window_visible(app.shell().window(r.label));
        (*record).*r.flag = shown;
        if (shown) to_hide.push_back(r.label);
      }
      record->captured = true;
    }
  }
  for (const char* label : to_hide) hide_window_by_label(app, label);
  TRY(show_or_build(app, overlay.label, overlay.route, overlay.width, overlay.height));
  if (auto window = app.shell().window(overlay.label)) (void)window->set_focus();
  emit_window_visibility_changed(app, overlay.label, true);
  return ok();
}

Status hide_overlay_and_restore(host::App& app, const Overlay& overlay, OverlayMemory& memory, DockState& dock) {
  hide_window_by_label(app, overlay.label);
  emit_window_visibility_changed(app, overlay.label, false);
  std::vector<const char*> to_show;
  {
    auto record = TRY(memory.lock());
    if (record->captured)
      for (const auto& r : kRemembered)
        if ((*record).*r.flag) to_show.push_back(r.label);
    *record = OverlayRecord{};
  }
  for (const char* label : to_show)
    if (auto window = app.shell().window(label)) (void)window->show();
  return dock_layout(app, dock);
}

}  // namespace

bool is_window_visible(const shell::WindowPtr& window) {
  if (!window) return false;
  auto visible = window->is_visible();
  return visible && *visible;
}

void emit_window_visibility_changed(host::App& app, const std::string& label, bool visible) {
  ordered_json payload = ordered_json::object();
  payload["window"] = label;
  payload["visible"] = visible;
  (void)app.shell().emit_to("main", "window-visibility-changed", payload);
}

void hide_window_by_label(host::App& app, const std::string& label) {
  if (auto window = app.shell().window(label)) (void)window->hide();
}

void hide_panel_and_notes_windows(host::App& app) {
  auto& shell = app.shell();
  for (const char* label : {"panel", "notes"}) {
    auto window = shell.window(label);
    if (!is_window_visible(window)) continue;
    if (shell.on_main_thread())
      (void)window->hide();
    else
      (void)shell.post_to_main([window] { (void)window->hide(); });
    emit_window_visibility_changed(app, label, false);
  }
  hide_window_by_label(app, "notesrail");
}

Status hide_panel_window(host::App& app, DockState& dock, OverlayMemory& memory) {
  return hide_overlay_and_restore(app, kPanelOverlay, memory, dock);
}

Status hide_notes_window(host::App& app, DockState& dock, OverlayMemory& memory) {
  hide_window_by_label(app, "notesrail");
  return hide_overlay_and_restore(app, kNotesOverlay, memory, dock);
}

Task<Status> show_panel_window(host::App& app, std::shared_ptr<DockState>, std::shared_ptr<OverlayMemory> memory) {
  return on_main(app, [&app, memory = std::move(memory)] { return place_overlay_now(app, *memory, kPanelOverlay); });
}

Task<Status> show_notes_window(host::App& app, std::shared_ptr<DockState>, std::shared_ptr<OverlayMemory> memory) {
  return on_main(app, [&app, memory = std::move(memory)] { return place_overlay_now(app, *memory, kNotesOverlay); });
}

std::optional<shell::LogicalPosition> window_logical_position(host::App& app, const std::string& label) {
  auto window = app.shell().window(label);
  if (!window) return std::nullopt;
  auto scale = window->scale_factor();
  auto pos = window->outer_position();
  if (!scale || !pos || *scale <= 0) return std::nullopt;
  return shell::LogicalPosition{pos->x / *scale, pos->y / *scale};
}

std::optional<double> window_logical_height(host::App& app, const std::string& label) {
  auto window = app.shell().window(label);
  if (!window) return std::nullopt;
  auto scale = window->scale_factor();
  auto size = window->outer_size();
  if (!scale || !size || *scale <= 0) return std::nullopt;
  return size->height / *scale;
}

std::optional<shell::LogicalPosition> listen_rail_rect(host::App& app) {
  auto pos = window_logical_position(app, "listen");
  auto height = window_logical_height(app, "listen");
  if (!pos || !height) return std::nullopt;
  return shell::LogicalPosition{pos->x - kGap - 48, pos->y + (*height - 230) / 2};
}

std::optional<shell::LogicalPosition> left_of_window(host::App& app, const std::string& label, double width) {
  auto pos = window_logical_position(app, label);
  if (!pos) return std::nullopt;
  return shell::LogicalPosition{pos->x - kGap - width, pos->y};
}

}  // namespace dorv::windows
