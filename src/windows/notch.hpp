#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "host/app.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "windows/state.hpp"

namespace dorv::windows {

// Main-thread job: the notch of the main screen, or nothing without one.
std::optional<NotchGeometry> notch_safe_area(host::App& app);

// The notch from any thread: measured at once on the main thread; from elsewhere the main thread
// is asked and waited for until `limit`, and no answer by then counts as no notch.
std::optional<NotchGeometry> read_notch_geometry(host::App& app,
                                                 std::chrono::milliseconds limit = shell::kMainThreadWait);

// Measured afresh at each call.
bool has_notch(host::App& app);
// "notch:notification" to the notch window alone; "notch window not available" without one.
inline constexpr std::uint64_t kNotchNotificationMs = 4000;
Status show_notch_notification(host::App& app, const std::string& message, const std::string& notif_type,
                               std::optional<std::uint64_t> duration_ms);
// An interactive notch takes clicks; otherwise they pass through it. Nothing without a notch window.
Status set_notch_interactive(host::App& app, bool interactive);
// The main window transparent again.
void apply_transparency(host::App& app);

struct NotchFrame {
  shell::PhysicalSize size;
  shell::PhysicalPosition position;
};
// The notch window: 400 × 80 logical pixels, centred on the notch, at the top of the screen.
NotchFrame notch_window_frame(const NotchGeometry& notch);

}  // namespace dorv::windows
