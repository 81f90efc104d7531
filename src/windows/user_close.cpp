/*
 * Turns a refused close of a panel into that panel's own way of leaving the screen. A handler
 * attached to each window keeps it open and passes its label on, and the label alone selects the
 * hide to run. Dock and overlay state are looked up at that moment, not when the handler is
 * attached.
 */
#include "windows/user_close.hpp"

#include "windows/best_effort.hpp"
#include "windows/dockable.hpp"
#include "windows/overlays.hpp"
#include "windows/satellites.hpp"
#include "windows/services.hpp"

namespace dorv::windows {

void on_refused_close(host::App& app, const std::string& label) {
  if (label == "main" || label == "notch") return;
  auto dock = app.state().get<DockState>();
  // Either state may be absent. Without the dock state "listen", or without the memory "notes",
  // matches none of the later labels and ends at the plain hide on the last line.
  auto memory = app.state().get<OverlayMemory>();
  // Their close commands' own errors reach nobody here: the page that could show them did not ask.
  if (dock) {
    if (label == "listen") return log_if_failed(hide_listen_window(app, *dock), "hide_listen_window");
    if (label == "input") return log_if_failed(hide_input_window(app, *dock), "hide_input_window");
    if (label == "context") return log_if_failed(hide_context_window(app, *dock), "hide_context_window");
    if (memory) {
      if (label == "panel") return log_if_failed(hide_panel_window(app, *dock, *memory), "hide_panel_window");
      if (label == "notes") return log_if_failed(hide_notes_window(app, *dock, *memory), "hide_notes_window");
      if (label == "help")
        return log_if_failed(hide_overlay_and_restore(app, OverlayKind::help, *memory, *dock), "hide_overlay_and_restore");
    }
  }
  if (label == "listenrail") return close_listen_rail_window(app);
  if (label == "listentranscript") return close_listen_transcript_window(app);
  if (label == "hubbrightness") return close_hub_brightness_window(app);
  if (label == "inputhistory") return close_input_history_window(app);
  if (label == "contexthistory") return close_context_history_window(app);
  hide_window_by_label(app, label);
}

void refuse_user_close(host::App& app, const shell::WindowPtr& window) {
  if (!window) return;
  // By label, and the application by reference: the handler lives inside the window, which the
  // application's shell outlives.
  window->on_window_event([&app, label = window->label()](const shell::WindowEvent& event) {
    // Other events, and close requests not marked refused, pass through here without effect.
    if (event.kind != shell::WindowEventKind::close_requested || !event.refused) return;
    event.keep_open();
    on_refused_close(app, label);
  });
}

}  // namespace dorv::windows
