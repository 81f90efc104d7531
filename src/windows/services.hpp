#pragma once
// The small window services every panel module uses: visibility, its event, the plain hide.
#include <string>

#include "host/app.hpp"
#include "shell/shell.hpp"

namespace dorv::windows {

// A missing window, or one whose visible query fails, counts as not visible.
bool is_window_visible(const shell::WindowPtr& window);

// "window-visibility-changed" {window, visible} to "main"; a failed emit is dropped.
void emit_window_visibility_changed(host::App& app, const std::string& label, bool visible);

// Hides the window when it exists; no event, errors dropped.
void hide_window_by_label(host::App& app, const std::string& label);

}  // namespace dorv::windows
