/*
 * Shows and hides the panels that dock below the main window, building each on its first use.
 * Showing first hides the panel and notes overlays, then reveals the existing window or builds a
 * new one, and leaves the docking to a job on the main thread. Hiding takes the panel off the
 * screen, lays out what remains and then hides its satellites. The dock state is shared with the
 * posted jobs, which may run after the caller has returned.
 */
#include "windows/dockable.hpp"

#include <vector>

#include "core/log.hpp"
#include "windows/best_effort.hpp"
#include "windows/dock.hpp"
#include "windows/panel.hpp"
#include "windows/overlays.hpp"
#include "windows/services.hpp"

namespace dorv::windows {
namespace {

constexpr double kPanelWidth = 600;
constexpr double kPanelHeight = 400;

struct DockablePanel {
  DockWindowKind kind;
  const char* label;
  std::vector<const char*> satellites;  // hidden with it
};

// These must outlive every call, because posted jobs keep references to them.
const DockablePanel kListen{DockWindowKind::listen, "listen", {"listenrail", "listentranscript"}};
const DockablePanel kInput{DockWindowKind::input, "input", {"inputhistory"}};
const DockablePanel kContext{DockWindowKind::context, "context", {"contexthistory"}};

const DockablePanel& panel_of(DockWindowKind kind) {
  switch (kind) {
    case DockWindowKind::listen: return kListen;
    case DockWindowKind::input: return kInput;
    case DockWindowKind::context: return kContext;
  }
  return kListen;
}

// Main thread: the new panel is placed, made a panel, shown and docked.
void finish_dockable_panel(host::App& app, const std::shared_ptr<DockState>& dock, const shell::WindowPtr& window,
                           const DockablePanel& panel) {
  // Without a place the panel keeps the position it was built with until the layout moves it.
  if (auto place = listen_window_position(app))
    log_if_failed(window->set_logical_position(*place), "set_logical_position");
  log_if_failed(finish_panel(app, window, true), "finish_panel");
  log_if_failed(window->show(), "show");
  // Docking follows the show because the layout skips panels that are not visible; the other way
  // round the new panel would get no place in the row.
  if (auto docked = dock_window(app, *dock, panel.kind); !docked)
    log::error("app_lib", "Failed to dock {} window: {}", panel.label, docked.error());
  emit_window_visibility_changed(app, panel.label, true);
}

// A panel that was dragged out before it was hidden comes back docked, because dock_window sets
// the flag in every case.
void redock_on_reopen(host::App& app, const std::shared_ptr<DockState>& dock, const DockablePanel& panel) {
  if (auto docked = dock_window(app, *dock, panel.kind); !docked)
    log::error("app_lib", "Failed to re-dock {} window on reopen: {}", panel.label, docked.error());
}

Status hide_dockable(host::App& app, DockState& dock, const DockablePanel& panel) {
  // Hidden before the layout, so that the row closes up without it. The docked flag stays set.
  hide_window_by_label(app, panel.label);
  TRY(dock_layout(app, dock));
  emit_window_visibility_changed(app, panel.label, false);
  for (const char* satellite : panel.satellites) hide_window_by_label(app, satellite);
  return ok();
}

}  // namespace

std::optional<shell::LogicalPosition> listen_window_position(host::App& app) {
  auto main = app.shell().window("main");
  if (!main) return std::nullopt;
  auto s = main->scale_factor();
  auto at = main->outer_position();
  auto size = main->outer_size();
  // The scale is tested too, because every coordinate below is divided by it.
  if (!s || !at || !size || *s <= 0) return std::nullopt;
  // A bar at (800, 100), 1600 by 120 at scale 2, gives x = 400 + 400 - 300 = 500 and y = 50 + 60 +
  // 10 = 120.
  return shell::LogicalPosition{at->x / *s + (size->width / *s) * 0.5 - kPanelWidth / 2, at->y / *s + size->height / *s + 10};
}

Status show_dockable_window(host::App& app, std::shared_ptr<DockState> dock, DockWindowKind kind) {
  const auto& panel = panel_of(kind);
  hide_panel_and_notes_windows(app);
  auto& shell = app.shell();
  if (auto window = shell.window(panel.label)) {
    log_if_failed(window->show(), "show");
    log_if_failed(window->set_focus(), "set_focus");
    TRY(shell.post_to_main([&app, dock, &panel] { redock_on_reopen(app, dock, panel); }));
    emit_window_visibility_changed(app, panel.label, true);
    return ok();
  }
  auto window = TRY(shell.build_window(panel_window_spec(panel.label, panel.label, kPanelWidth, kPanelHeight)));
  // The visibility event of a new window comes from this job once the window has been shown, not
  // from here.
  TRY(shell.post_to_main([&app, dock, window, &panel] { finish_dockable_panel(app, dock, window, panel); }));
  return ok();
}

Task<Status> show_listen_window(host::App& app, std::shared_ptr<DockState> dock) {
  co_return show_dockable_window(app, std::move(dock), DockWindowKind::listen);
}
Task<Status> show_input_window(host::App& app, std::shared_ptr<DockState> dock) {
  co_return show_dockable_window(app, std::move(dock), DockWindowKind::input);
}
Task<Status> show_context_window(host::App& app, std::shared_ptr<DockState> dock) {
  co_return show_dockable_window(app, std::move(dock), DockWindowKind::context);
}

Status hide_listen_window(host::App& app, DockState& dock) { return hide_dockable(app, dock, kListen); }
Status hide_input_window(host::App& app, DockState& dock) { return hide_dockable(app, dock, kInput); }
Status hide_context_window(host::App& app, DockState& dock) { return hide_dockable(app, dock, kContext); }

}  // namespace dorv::windows
