/*
 * Arranges the docked panels below the main window and lets them be dragged into and out of a zone
 * around it. A drag start stores the grab offset and the geometry of panel and bar in the shared
 * dock record. Each move places the panel from that snapshot and flips its docked flag when it
 * enters or leaves the zone, and the end of the drag runs the layout. The layout works on copies
 * of the flags, so the dock lock is not held while it queries and moves windows. Drags are
 * reckoned in physical pixels, the layout in logical ones.
 */
#include "windows/dock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/emit.hpp"
#include "windows/panel.hpp"
#include "windows/services.hpp"

namespace dorv::windows {
namespace {

constexpr double kGap = 10;            // between the bar and the row, and between panels
constexpr double kZoneMargin = 50;     // physical pixels around the bar
constexpr double kRailReserve = 58;    // the listen rail (48) and its gap, left of the listen panel
// Applies only when a row has to shrink; in a row that fits, a narrower panel keeps its width.
constexpr double kMinDockedWidth = 300;
constexpr double kWideListen = 700;
// In logical pixels: a smaller difference is not worth a resize, so a panel that already fits is
// only moved.
constexpr double kWidthTolerance = 0.5;

// The reference points into the record passed in. To change the shared flags a caller must hold
// the dock lock for as long as it uses the reference; on a copy it can only read them.
DockEntry& entry(DockRecord& record, DockWindowKind kind) {
  switch (kind) {
    case DockWindowKind::context: return record.context;
    case DockWindowKind::input: return record.input;
    case DockWindowKind::listen: return record.listen;
  }
  return record.listen;
}

std::string not_found(DockWindowKind kind) { return fmt::format("window '{}' not found", dock_kind_label(kind)); }

struct Anchor {
  double x, y;
};

// A panel that takes part in the row, with its logical width as measured before any shrinking.
struct Kept {
  shell::WindowPtr window;
  DockWindowKind kind;
  double width;
};

// The row of the given kinds centred on the anchor; answers the y just below it.
Result<double> row_layout(host::App& app, DockState& dock, const std::vector<DockWindowKind>& kinds,
                          std::optional<double> monitor_width, Anchor anchor) {
  DockRecord flags;
  {
    auto record = TRY(dock.lock());
    flags = *record;
  }
  std::vector<Kept> kept;
  for (auto kind : kinds) {
    if (!entry(flags, kind).docked) continue;
    auto window = app.shell().window(dock_kind_label(kind));
    // A panel that is docked but hidden takes no room in the row.
    if (!is_window_visible(window)) continue;
    double s = TRY(window->scale_factor());
    auto size = TRY(window->outer_size());
    // Sizes come in physical pixels and each window is divided by its own scale factor: 1200 at
    // scale 2 counts as 600.
    kept.push_back({window, kind, size.width / s});
  }
  // With nothing to place, a following row may start at the anchor itself, so no gap is added.
  if (kept.empty()) return anchor.y;

  bool has_listen = std::any_of(kept.begin(), kept.end(), [](const Kept& k) { return k.kind == DockWindowKind::listen; });
  double reserve = has_listen ? kRailReserve : 0;
  // The size is unsigned, so the subtraction relies on the early return above; for an empty row it
  // would wrap around.
  double gaps = kGap * static_cast<double>(kept.size() - 1);
  double sum = 0;
  for (const auto& k : kept) sum += k.width;

  std::vector<double> widths;
  for (const auto& k : kept) widths.push_back(k.width);
  // Three panels of 600 with listen among them need 58 + 20 + 1800 = 1878. On a monitor 1440 wide
  // the factor is (1440 - 58) / 1820, about 0.759, and each panel becomes floor(455.6) = 455.
  // Without a known monitor width nothing shrinks.
  if (monitor_width && reserve + gaps + sum > *monitor_width) {
    double factor = std::clamp((*monitor_width - reserve) / (gaps + sum), 0.0, 1.0);
    for (auto& w : widths) w = std::max(std::floor(w * factor), kMinDockedWidth);
  }
  double new_sum = 0;
  for (double w : widths) new_sum += w;

  // The centred block includes the reserve, and the first panel starts after it: a lone listen
  // panel of 600 at anchor 720 gets x = 720 - 329 + 58 = 449.
  double x = anchor.x - (reserve + gaps + new_sum) / 2 + reserve;
  double tallest = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto& k = kept[i];
    double s = TRY(k.window->scale_factor());
    auto size = TRY(k.window->outer_size());
    double height = size.height / s;
    if (std::abs(widths[i] - k.width) > kWidthTolerance) TRY(k.window->set_logical_size({widths[i], height}));
    TRY(k.window->set_logical_position({x, anchor.y}));
    x += widths[i] + kGap;
    // Heights are kept as they are, so the tallest panel decides where a row below may begin.
    tallest = std::max(tallest, height);
  }
  return anchor.y + tallest + kGap;
}

// Listen alone in the first row, context and input side by side below it, unchanged in width.
Status wide_layout(host::App& app, DockState& dock, std::optional<double> monitor_width, Anchor anchor) {
  // Even alone, listen goes through the shrinking and the reserve; the y that comes back already
  // includes the gap below it.
  double y2 = TRY(row_layout(app, dock, {DockWindowKind::listen}, monitor_width, anchor));
  struct Noted {
    shell::WindowPtr window;
    double width;
  };
  std::vector<Noted> noted;
  for (auto kind : {DockWindowKind::context, DockWindowKind::input}) {
    auto window = app.shell().window(dock_kind_label(kind));
    // The docked flags are not looked at here, because wants_wide_layout has found all three set
    // before this runs.
    if (!is_window_visible(window)) continue;
    double s = TRY(window->scale_factor());
    auto size = TRY(window->outer_size());
    noted.push_back({window, size.width / s});
  }
  if (noted.empty()) return ok();
  double gaps = kGap * static_cast<double>(noted.size() - 1);
  double sum = 0;
  for (const auto& n : noted) sum += n.width;
  // This row has no rail reserve: two panels of 600 and one gap span 1210, so with the anchor at
  // 720 the first one starts at 115.
  double x = anchor.x - (sum + gaps) / 2;
  for (const auto& n : noted) {
    TRY(n.window->set_logical_position({x, y2}));
    x += n.width + kGap;
  }
  return ok();
}

// The wide layout needs all three docked and visible, and listen wider than 700.
Result<bool> wants_wide_layout(host::App& app, const DockRecord& flags) {
  // The flags are tested first, so no window is queried unless all three are docked.
  if (!flags.context.docked || !flags.input.docked || !flags.listen.docked) return false;
  auto listen = app.shell().window("listen");
  if (!is_window_visible(listen)) return false;
  if (!is_window_visible(app.shell().window("context"))) return false;
  if (!is_window_visible(app.shell().window("input"))) return false;
  double s = TRY(listen->scale_factor());
  auto size = TRY(listen->outer_size());
  // Strictly wider: a listen panel of exactly 700 stays in the single row.
  return size.width / s > kWideListen;
}

}  // namespace

// The labels are window labels, names in messages to the page and the input of
// dock_kind_from_label, so the two functions must change together.
const char* dock_kind_label(DockWindowKind kind) {
  switch (kind) {
    case DockWindowKind::context: return "context";
    case DockWindowKind::input: return "input";
    case DockWindowKind::listen: return "listen";
  }
  return "listen";
}

std::optional<DockWindowKind> dock_kind_from_label(std::string_view label) {
  if (label == "context") return DockWindowKind::context;
  if (label == "input") return DockWindowKind::input;
  if (label == "listen") return DockWindowKind::listen;
  return std::nullopt;
}

double monitor_logical_width(const shell::Monitor& monitor, double scale) { return monitor.work_size.width / scale; }

void emit_dock_zone_changed(host::App& app, DockWindowKind kind, bool in_zone, bool is_docked, bool drag_ended) {
  ordered_json payload = ordered_json::object();
  payload["windowType"] = dock_kind_label(kind);
  payload["inZone"] = in_zone;
  payload["isDocked"] = is_docked;
  payload["dragEnded"] = drag_ended;
  shell::emit_to_or_log(app.shell(), "main", "dock-zone-changed", payload);
}

// All three flags are read under one lock, so the answer describes a single moment.
Result<ordered_json> dock_get_state(DockState& dock) {
  auto record = TRY(dock.lock());
  ordered_json out = ordered_json::object();
  out["context"] = record->context.docked;
  out["input"] = record->input.docked;
  out["listen"] = record->listen.docked;
  return out;
}

// Every window query comes before the lock, so one that fails leaves the drag record as it was.
// The bar's geometry is not read again during the drag.
Status dock_drag_start(host::App& app, DockState& dock, DockWindowKind kind, double mouse_x, double mouse_y) {
  auto main = app.shell().window("main");
  if (!main) return fail("main window not found");
  auto panel = app.shell().window(dock_kind_label(kind));
  if (!panel) return fail(not_found(kind));
  auto panel_at = TRY(panel->outer_position());
  auto panel_size = TRY(panel->outer_size());
  auto main_at = TRY(main->outer_position());
  auto main_size = TRY(main->outer_size());
  auto record = TRY(dock.lock());
  // The first two values are the pointer's offset inside the panel: grabbed at 500 with the panel
  // at 400 it is 100, and a later pointer at 530 puts the panel at 430.
  record->drag = DockDrag{mouse_x - panel_at.x,
                          mouse_y - panel_at.y,
                          static_cast<double>(panel_size.width),
                          static_cast<double>(panel_size.height),
                          static_cast<double>(main_at.x),
                          static_cast<double>(main_at.y),
                          static_cast<double>(main_size.width),
                          static_cast<double>(main_size.height),
                          kind};
  return ok();
}

Status dock_drag_move(host::App& app, DockState& dock, DockWindowKind kind, double mouse_x, double mouse_y) {
  DockDrag drag;
  {
    auto record = TRY(dock.lock());
    // An empty kind differs from every kind, so a move that arrives after the end of the drag is
    // ignored, as is one for another panel.
    if (record->drag.kind != kind) return ok();
    drag = record->drag;
  }
  auto panel = app.shell().window(dock_kind_label(kind));
  if (!panel) return fail(not_found(kind));
  double x = mouse_x - drag.grab_x;
  double y = mouse_y - drag.grab_y;
  // std::round takes halves away from zero.
  TRY(panel->set_position({static_cast<std::int32_t>(std::round(x)), static_cast<std::int32_t>(std::round(y))}));

  // The panel meets the bar grown by the margin on every side; touching edges count.
  bool in_zone = !(x + drag.window_width < drag.main_x - kZoneMargin || x > drag.main_x + drag.main_width + kZoneMargin ||
                   y + drag.window_height < drag.main_y - kZoneMargin || y > drag.main_y + drag.main_height + kZoneMargin);

  enum class Change { none, attach, detach } change = Change::none;
  bool docked;
  {
    // The flag is tested and changed under one lock, so each crossing of the zone's edge gives one
    // attach or detach. The window calls wait until the lock is released.
    auto record = TRY(dock.lock());
    auto& e = entry(*record, kind);
    if (e.docked && !in_zone) {
      e.docked = false;
      change = Change::detach;
    } else if (!e.docked && in_zone) {
      e.docked = true;
      change = Change::attach;
    }
    docked = e.docked;
  }
  if (change != Change::none)
    if (auto main = app.shell().window("main")) {
      if (change == Change::attach)
        attach_child_window(main, panel);
      else
        detach_child_window(main, panel);
    }
  emit_dock_zone_changed(app, kind, in_zone, docked, false);
  return ok();
}

Status dock_drag_end(host::App& app, DockState& dock, DockWindowKind kind) {
  bool docked;
  {
    auto record = TRY(dock.lock());
    // Only the kind marks a drag as running; the rest of the record stays until the next start
    // overwrites it.
    record->drag.kind.reset();
    docked = entry(*record, kind).docked;
  }
  // The zone is not tested at the end: the last message carries inZone false wherever the panel
  // is, and isDocked tells the outcome.
  emit_dock_zone_changed(app, kind, false, docked, true);
  // Until now the dragged panel followed the pointer; here a docked one takes its place in the row
  // and the others adjust.
  return dock_layout(app, dock);
}

Status dock_window(host::App& app, DockState& dock, DockWindowKind kind) {
  {
    auto record = TRY(dock.lock());
    // Set before the layout, which places only flagged kinds. It stands even when the panel has no
    // window to attach.
    entry(*record, kind).docked = true;
  }
  auto main = app.shell().window("main");
  auto panel = app.shell().window(dock_kind_label(kind));
  if (main && panel) attach_child_window(main, panel);
  return dock_layout(app, dock);
}

Status dock_layout(host::App& app, DockState& dock) {
  auto main = app.shell().window("main");
  if (!main) return fail("main window not found");
  double s = TRY(main->scale_factor());
  auto at = TRY(main->outer_position());
  auto size = TRY(main->outer_size());

  std::optional<double> monitor_width;
  // An unknown monitor is no failure; the row then keeps its widths.
  if (auto monitor = main->current_monitor(); monitor && *monitor) monitor_width = monitor_logical_width(**monitor, s);

  // The middle of the bar's lower edge plus the gap: a bar at (800, 100), 1600 by 120 at scale 2,
  // gives x = 400 + 400 = 800 and y = 50 + 60 + 10 = 120.
  Anchor anchor{at.x / s + (size.width / s) * 0.5, at.y / s + size.height / s + kGap};

  DockRecord flags;
  {
    auto record = TRY(dock.lock());
    flags = *record;
  }
  if (TRY(wants_wide_layout(app, flags))) return wide_layout(app, dock, monitor_width, anchor);
  // The list runs from left to right. Listen must stay first, because its rail reserve is taken at
  // the left end of the row.
  TRY(row_layout(app, dock, {DockWindowKind::listen, DockWindowKind::context, DockWindowKind::input}, monitor_width,
                 anchor));
  return ok();
}

}  // namespace dorv::windows
