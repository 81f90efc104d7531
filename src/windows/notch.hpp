#pragma once
#include <optional>

#include "host/app.hpp"
#include "shell/shell.hpp"
#include "windows/state.hpp"

namespace dorv::windows {

// Main-thread job: the notch of the main screen, or nothing without one.
std::optional<NotchGeometry> notch_safe_area(host::App& app);

struct NotchFrame {
  shell::PhysicalSize size;
  shell::PhysicalPosition position;
};
// The notch window: 400 × 80 logical pixels, centred on the notch, at the top of the screen.
NotchFrame notch_window_frame(const NotchGeometry& notch);

}  // namespace dorv::windows
