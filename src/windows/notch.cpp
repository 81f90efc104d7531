/*
 * Measures the notch of the main screen and works the window that belongs to it. The screen is
 * read on the main thread only, so read_notch_geometry carries the measurement there for callers
 * on other threads. The result is in physical pixels, and notch_window_frame derives the window's
 * size and place from it.
 */
#include "windows/notch.hpp"

#include <cmath>

#include "platform/screens.hpp"
#include "windows/panel.hpp"

namespace dorv::windows {

std::optional<NotchGeometry> notch_safe_area(host::App& app) {
  auto screens = app.service<platform::Screens>();
  if (!screens) return std::nullopt;
  auto areas = screens->main_screen_areas();
  if (!areas || areas->top_inset <= 0) return std::nullopt;
  // The notch lies between the right edge of the area on its left and the left edge of the area on
  // its right: 650 and 850 give a gap of 200.
  double gap = areas->aux_top_right_left - areas->aux_top_left_right;
  if (gap <= 0) return std::nullopt;
  auto main = app.shell().window("main");
  if (!main) return std::nullopt;
  auto monitor = main->current_monitor();
  if (!monitor || !*monitor) return std::nullopt;
  double factor = (*monitor)->scale_factor;
  NotchGeometry g;
  // The screen areas are scaled, while the monitor's position is added as it is: 650 at factor 2
  // on a monitor at 0 gives 1300.
  g.x = areas->aux_top_left_right * factor + (*monitor)->position.x;
  g.y = (*monitor)->position.y;
  g.width = gap * factor;
  g.height = areas->top_inset * factor;
  g.scale_factor = factor;
  return g;
}

std::optional<NotchGeometry> read_notch_geometry(host::App& app, std::chrono::milliseconds limit) {
  auto& shell = app.shell();
  auto answer = shell::run_on_main_thread_blocking(
      shell,
      [&app, &shell]() -> std::optional<NotchGeometry> {
        // Tested inside the job as well, so that a job run on any other thread reads no screen
        // data.
        if (!shell.on_main_thread()) return std::nullopt;
        return notch_safe_area(app);
      },
      limit);
  // The outer optional is empty when no answer came, the inner one when there is no notch; callers
  // see no difference.
  if (!answer) return std::nullopt;
  return *answer;
}

bool has_notch(host::App& app) { return read_notch_geometry(app).has_value(); }

Status show_notch_notification(host::App& app, const std::string& message, const std::string& notif_type,
                               std::optional<std::uint64_t> duration_ms) {
  if (!app.shell().window("notch")) return fail("notch window not available");
  ordered_json payload;
  payload["message"] = message;
  payload["notifType"] = notif_type;
  // Only a missing duration gets the default; a given 0 is passed on.
  payload["durationMs"] = duration_ms.value_or(kNotchNotificationMs);
  return app.shell().emit_to("notch", "notch:notification", payload);
}

Status set_notch_interactive(host::App& app, bool interactive) {
  auto notch = app.shell().window("notch");
  if (!notch) return ok();
  // The window call has the opposite sense, hence the negation.
  return notch->set_ignore_cursor_events(!interactive);
}

void apply_transparency(host::App& app) {
  if (auto main = app.shell().window("main")) make_window_transparent(main);
}

NotchFrame notch_window_frame(const NotchGeometry& notch) {
  double w = 400 * notch.scale_factor;
  double h = 80 * notch.scale_factor;
  // For a notch at 1300, 400 wide at factor 2, the window is 800 wide and starts at 1300 + 200 -
  // 400 = 1100.
  double x = notch.x + notch.width / 2 - w / 2;
  double y = notch.y;
  // std::round rounds halves away from zero.
  return {{static_cast<std::uint32_t>(std::round(w)), static_cast<std::uint32_t>(std::round(h))},
          {static_cast<std::int32_t>(std::round(x)), static_cast<std::int32_t>(std::round(y))}};
}

}  // namespace dorv::windows
