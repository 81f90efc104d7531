#include "windows/notch.hpp"

#include <cmath>

#include "platform/screens.hpp"

namespace dorv::windows {

std::optional<NotchGeometry> notch_safe_area(host::App& app) {
  auto screens = app.service<platform::Screens>();
  if (!screens) return std::nullopt;
  auto areas = screens->main_screen_areas();
  if (!areas || areas->top_inset <= 0) return std::nullopt;
  double gap = areas->aux_top_right_left - areas->aux_top_left_right;
  if (gap <= 0) return std::nullopt;
  auto main = app.shell().window("main");
  if (!main) return std::nullopt;
  auto monitor = main->current_monitor();
  if (!monitor || !*monitor) return std::nullopt;
  double factor = (*monitor)->scale_factor;
  NotchGeometry g;
  g.x = areas->aux_top_left_right * factor + (*monitor)->position.x;
  g.y = (*monitor)->position.y;
  g.width = gap * factor;
  g.height = areas->top_inset * factor;
  g.scale_factor = factor;
  return g;
}

NotchFrame notch_window_frame(const NotchGeometry& notch) {
  double w = 400 * notch.scale_factor;
  double h = 80 * notch.scale_factor;
  double x = notch.x + notch.width / 2 - w / 2;
  double y = notch.y;
  // std::round rounds halves away from zero.
  return {{static_cast<std::uint32_t>(std::round(w)), static_cast<std::uint32_t>(std::round(h))},
          {static_cast<std::int32_t>(std::round(x)), static_cast<std::int32_t>(std::round(y))}};
}

}  // namespace dorv::windows
