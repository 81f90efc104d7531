#pragma once
// The window services that the shortcuts and the dispatcher's own commands call: showing,
// hiding and placing the tool panels and overlays below the main bar.
#include <memory>
#include <optional>
#include <string>

#include "host/app.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "shell/shell.hpp"
#include "windows/dock.hpp"
#include "windows/dockable.hpp"
#include "windows/state.hpp"

namespace dorv::windows {

// A missing window, or one whose visible query fails, counts as not visible.
bool is_window_visible(const shell::WindowPtr& window);

// "window-visibility-changed" {window, visible} to "main"; a failed emit is dropped.
void emit_window_visibility_changed(host::App& app, const std::string& label, bool visible);

// Hides the window when it exists; no event.
void hide_window_by_label(host::App& app, const std::string& label);

// Hides "panel" and "notes" when shown (each with its event), then "notesrail".
void hide_panel_and_notes_windows(host::App& app);

Status hide_panel_window(host::App& app, DockState& dock, OverlayMemory& memory);
Status hide_notes_window(host::App& app, DockState& dock, OverlayMemory& memory);

// Run on the asynchronous run time; the window work itself is done on the main thread.
Task<Status> show_panel_window(host::App& app, std::shared_ptr<DockState> dock, std::shared_ptr<OverlayMemory> memory);
Task<Status> show_notes_window(host::App& app, std::shared_ptr<DockState> dock, std::shared_ptr<OverlayMemory> memory);

// Where the Listen rail goes: 10 left of "listen", centred on its height (logical pixels).
std::optional<shell::LogicalPosition> listen_rail_rect(host::App& app);
std::optional<double> window_logical_height(host::App& app, const std::string& label);
// A window of that width 10 left of the labelled window, top-aligned.
std::optional<shell::LogicalPosition> left_of_window(host::App& app, const std::string& label, double width);
// The window's outer position divided by its scale factor.
std::optional<shell::LogicalPosition> window_logical_position(host::App& app, const std::string& label);

}  // namespace dorv::windows
