/*
 * Translates a window's own change into a named event with a small JSON payload, reading the
 * geometry from the window at that moment, and sends it to that window's label.
 */
#include "shell/shell.hpp"
#include "shell/emit.hpp"

namespace dorv::shell {

void emit_window_page_event(Shell& shell, Window& window, WindowEventKind kind) {
  ordered_json payload = ordered_json::object();
  const char* name = nullptr;
  switch (kind) {
    case WindowEventKind::moved: {
      auto at = window.outer_position();
      // A window whose geometry cannot be read sends no event rather than one with made-up
      // numbers.
      if (!at) return;
      name = "window:moved";
      payload["x"] = at->x;
      payload["y"] = at->y;
      break;
    }
    case WindowEventKind::resized: {
      auto size = window.inner_size();
      if (!size) return;
      name = "window:resized";
      payload["width"] = size->width;
      payload["height"] = size->height;
      break;
    }
    case WindowEventKind::focused:
    case WindowEventKind::unfocused:
      name = "window:focused";
      // Both focus kinds share one event name; this flag tells them apart.
      payload["focused"] = kind == WindowEventKind::focused;
      break;
    default:
      return;
  }
  emit_to_or_log(shell, window.label(), name, payload);
}

}  // namespace dorv::shell
