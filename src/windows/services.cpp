/*
 * Thin wrappers over shell windows that absorb a missing window or a failed call, so their callers
 * get no error back.
 */
#include "windows/services.hpp"
#include "windows/best_effort.hpp"
#include "shell/emit.hpp"

namespace dorv::windows {

bool is_window_visible(const shell::WindowPtr& window) {
  if (!window) return false;
  auto visible = window->is_visible();
  // The first test asks whether the query succeeded, the second what it answered.
  return visible && *visible;
}

void emit_window_visibility_changed(host::App& app, const std::string& label, bool visible) {
  ordered_json payload = ordered_json::object();
  payload["window"] = label;
  payload["visible"] = visible;
  shell::emit_to_or_log(app.shell(), "main", "window-visibility-changed", payload);
}

void hide_window_by_label(host::App& app, const std::string& label) {
  if (auto window = app.shell().window(label)) log_if_failed(window->hide(), "hide");
}

}  // namespace dorv::windows
