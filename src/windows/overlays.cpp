/*
 * Shows an overlay window and puts the tool panels away while it is up. Placing an overlay hides
 * the other overlays, notes in the shared memory which tool panels were visible, and hides those.
 * Closing it takes that record out, shows the panels again and lays the dock out. The record is
 * captured once and kept until then, so changing from one overlay to another does not lose the
 * first set. An existing window is shown directly; a missing one is built hidden and shown from
 * the main thread when its page is ready.
 */
#include "windows/overlays.hpp"

#include <array>
#include <vector>

#include "windows/best_effort.hpp"
#include "windows/dock.hpp"
#include "windows/panel.hpp"
#include "windows/services.hpp"

namespace dorv::windows {
namespace {

// overlay_window uses the kind as an index, so the entries must stand in the order of the enum.
constexpr std::array<OverlayWindow, 3> kOverlays{{
    {OverlayKind::panel, "panel", "panel", 900, 600},
    {OverlayKind::notes, "notes", "notes", 960, 640},
    {OverlayKind::help, "help", "help", 460, 420},
}};

// The tool panels an overlay puts away, in the order they are hidden.
struct ToolPanel {
  const char* label;
  // Points at the panel's flag in the record, so that one loop can read and store the state of
  // each tool panel.
  bool OverlayRecord::*flag;
  bool tells;  // "listenrail" has no visibility event
};
constexpr ToolPanel kToolPanels[] = {{"listen", &OverlayRecord::listen, true},
                                     {"listenrail", &OverlayRecord::listenrail, false},
                                     {"context", &OverlayRecord::context, true},
                                     {"input", &OverlayRecord::input, true}};

// Builds a missing overlay hidden, places it and posts its finishing task.
Status build_overlay(host::App& app, const OverlayWindow& o, OverlayMemory& memory) {
  auto& shell = app.shell();
  // Built before it is placed, because centring needs the window's own size.
  auto window = TRY(shell.build_window(panel_window_spec(o.label, o.route, o.width, o.height)));
  // A placement that fails leaves the window built, hidden and not a panel; a later open shows it.
  TRY(place_overlay_window(app, o.kind, memory));
  auto kind = o.kind;
  // Shown with its content: shown at once, its first draw would hold the main thread (and the page's
  // own requests) for up to half a second.
  return shell.post_to_main([&app, window, kind] {
    window->when_page_ready([&app, window, kind] { finish_overlay_panel(app, window, kind); });
  });
}

Status show_overlay(host::App& app, const OverlayWindow& o, OverlayMemory& memory) {
  // On this path the visibility event comes later, from finish_overlay_panel; an existing window
  // is announced below at once.
  if (!app.shell().window(o.label)) return build_overlay(app, o, memory);
  TRY(place_overlay_window(app, o.kind, memory));
  if (auto window = app.shell().window(o.label)) {
    log_if_failed(window->show(), "show");
    log_if_failed(window->set_focus(), "set_focus");
  }
  emit_window_visibility_changed(app, o.label, true);
  return ok();
}

}  // namespace

const OverlayWindow& overlay_window(OverlayKind kind) { return kOverlays[static_cast<std::size_t>(kind)]; }

Status place_overlay_window(host::App& app, OverlayKind kind, OverlayMemory& memory) {
  auto& shell = app.shell();
  auto main = shell.window("main");
  if (!main) return fail("main window not found");
  // The main window is measured before anything is hidden, so a failed query returns with all
  // windows as they were.
  double s = TRY(main->scale_factor());
  auto main_at = TRY(main->outer_position());
  auto main_size = TRY(main->outer_size());

  for (const auto& other : kOverlays) {
    if (other.kind == kind) continue;
    auto window = shell.window(other.label);
    if (!window) continue;
    auto visible = window->is_visible();
    // A failed visibility query counts as hidden: that overlay is neither hidden nor announced.
    if (!visible || !*visible) continue;
    log_if_failed(window->hide(), "hide");
    emit_window_visibility_changed(app, other.label, false);
  }

  std::vector<shell::WindowPtr> tools;
  OverlayRecord seen;
  // The flags are read before the loop further down hides the panels; after it they would all be
  // false.
  for (const auto& t : kToolPanels) {
    auto window = shell.window(t.label);
    seen.*t.flag = is_window_visible(window);
    tools.push_back(std::move(window));
  }
  OverlayRecord stored;
  {
    auto record = TRY(memory.lock());
    // Going from panel to notes arrives here with the tools already hidden. Without this test the
    // record would be overwritten with false flags and closing notes would bring nothing back.
    if (!record->captured) {
      *record = seen;
      record->captured = true;
    }
    stored = *record;
  }
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (!tools[i]) continue;
    log_if_failed(tools[i]->hide(), "hide");
    const auto& t = kToolPanels[i];
    // A panel's window is hidden whether or not it was visible, but the event goes out only if the
    // stored record says it was. The index works for both lists because they are in the same
    // order.
    if (t.tells && stored.*t.flag) emit_window_visibility_changed(app, t.label, false);
  }

  const auto& o = overlay_window(kind);
  auto overlay = shell.window(o.label);
  if (!overlay) return ok();
  double so = TRY(overlay->scale_factor());
  auto overlay_size = TRY(overlay->outer_size());
  // Main at 800, 1600 wide at scale 2, and an overlay 1800 wide at scale 2 give x = 400 + (800 -
  // 900) * 0.5 = 350, so an overlay wider than the bar sticks out equally on both sides.
  double x = main_at.x / s + (main_size.width / s - overlay_size.width / so) * 0.5;
  double y = main_at.y / s + main_size.height / s + 10;
  log_if_failed(overlay->set_logical_position({x, y}), "set_logical_position");
  return ok();
}

void finish_overlay_panel(host::App& app, const shell::WindowPtr& window, OverlayKind kind) {
  auto& shell = app.shell();
  const auto& o = overlay_window(kind);
  // Failures from here on are logged and the next step still runs, since no caller waits for the
  // result of this job.
  log_if_failed(finish_panel(app, window, true), "finish_panel");
  log_if_failed(window->show(), "show");
  log_if_failed(window->set_focus(), "set_focus");
  if (auto main = shell.window("main")) attach_child_window(main, window);
  emit_window_visibility_changed(app, o.label, true);
}

Status hide_overlay_and_restore(host::App& app, OverlayKind kind, OverlayMemory& memory, DockState& dock) {
  auto& shell = app.shell();
  const auto& o = overlay_window(kind);
  if (auto overlay = shell.window(o.label)) {
    log_if_failed(overlay->hide(), "hide");
    emit_window_visibility_changed(app, o.label, false);
  }
  OverlayRecord stored;
  {
    // Copied and cleared under one lock, so a second close finds an empty record and shows
    // nothing, and the next overlay captures afresh.
    auto record = TRY(memory.lock());
    stored = *record;
    *record = OverlayRecord{};
  }
  auto show = [&](const char* label, bool tell) {
    auto window = shell.window(label);
    // A panel whose window has gone since the capture is skipped without an event.
    if (!window) return;
    log_if_failed(window->show(), "show");
    if (tell) emit_window_visibility_changed(app, label, true);
  };
  // Either flag brings the rail back, but listen itself returns only if it was visible.
  if (stored.listen || stored.listenrail) {
    if (stored.listen) show("listen", true);
    show("listenrail", false);
  }
  if (stored.context) show("context", true);
  if (stored.input) show("input", true);
  // Comes last because the layout counts only visible panels, and the restored ones are visible
  // again by now.
  return dock_layout(app, dock);
}

Task<Status> show_panel_window(host::App& app, std::shared_ptr<DockState>, std::shared_ptr<OverlayMemory> memory) {
  co_return show_overlay(app, overlay_window(OverlayKind::panel), *memory);
}

Task<Status> show_notes_window(host::App& app, std::shared_ptr<DockState>, std::shared_ptr<OverlayMemory> memory) {
  co_return show_overlay(app, overlay_window(OverlayKind::notes), *memory);
}

Task<Status> open_help_window(host::App& app, std::shared_ptr<DockState> dock, std::shared_ptr<OverlayMemory> memory) {
  const auto& help = overlay_window(OverlayKind::help);
  auto window = app.shell().window(help.label);
  if (!window) co_return build_overlay(app, help, *memory);
  auto visible = window->is_visible();
  // A visible help overlay is put away and the tools come back. If its visibility cannot be read,
  // it is treated as hidden and shown.
  if (visible && *visible) co_return hide_overlay_and_restore(app, OverlayKind::help, *memory, *dock);
  co_return show_overlay(app, help, *memory);
}

Status hide_panel_window(host::App& app, DockState& dock, OverlayMemory& memory) {
  return hide_overlay_and_restore(app, OverlayKind::panel, memory, dock);
}

Status hide_notes_window(host::App& app, DockState& dock, OverlayMemory& memory) {
  // This rail is neither in the overlay table nor in the record, so it has to be hidden by name,
  // and no restore shows it again.
  hide_window_by_label(app, "notesrail");
  return hide_overlay_and_restore(app, OverlayKind::notes, memory, dock);
}

// Only hides: no tool panel is restored, the dock is not laid out and the help overlay is not
// touched. Opening a tool panel starts with this.
void hide_panel_and_notes_windows(host::App& app) {
  auto& shell = app.shell();
  for (const char* label : {"panel", "notes"}) {
    auto window = shell.window(label);
    if (!is_window_visible(window)) continue;
    // Off the main thread the hide is queued rather than waited for: the tool panel that is
    // being shown does not wait on it.
    if (shell.on_main_thread())
      log_if_failed(window->hide(), "hide");
    else
      log_if_failed(shell.post_to_main([window] { log_if_failed(window->hide(), "hide"); }), "hide on the main thread");
    // Sent at once even when the hide is only queued, so the event can come before the window is
    // gone.
    emit_window_visibility_changed(app, label, false);
  }
  hide_window_by_label(app, "notesrail");
}

}  // namespace dorv::windows
