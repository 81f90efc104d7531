#pragma once
// The overlays "panel", "notes" and "help": larger panels below the main bar that put the tool
// panels away while one of them is open and bring back what was visible when it closes.
#include <memory>

#include "host/app.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "shell/shell.hpp"
#include "windows/state.hpp"

namespace dorv::windows {

enum class OverlayKind { panel = 0, notes = 1, help = 2 };

struct OverlayWindow {
  OverlayKind kind;
  const char* label;
  const char* route;
  double width, height;  // logical
};

const OverlayWindow& overlay_window(OverlayKind kind);

// Hides the other two overlays, records and hides the tool panels, and centres the overlay 10
// points below the bar. Queries wait for the main thread: not for the main thread itself when the
// shell posts there.
Status place_overlay_window(host::App& app, OverlayKind kind, OverlayMemory& memory);
// Main thread: the new overlay made a panel, shown, focused and attached to "main".
void finish_overlay_panel(host::App& app, const shell::WindowPtr& window, OverlayKind kind);
// Hides the overlay, gives the recorded tool panels back and lays the dock out.
Status hide_overlay_and_restore(host::App& app, OverlayKind kind, OverlayMemory& memory, DockState& dock);

// On the asynchronous run time.
Task<Status> show_panel_window(host::App& app, std::shared_ptr<DockState> dock, std::shared_ptr<OverlayMemory> memory);
Task<Status> show_notes_window(host::App& app, std::shared_ptr<DockState> dock, std::shared_ptr<OverlayMemory> memory);
// Opens the help overlay, or closes it when it is showing.
Task<Status> open_help_window(host::App& app, std::shared_ptr<DockState> dock, std::shared_ptr<OverlayMemory> memory);

Status hide_panel_window(host::App& app, DockState& dock, OverlayMemory& memory);
// "notesrail" first, then the notes overlay.
Status hide_notes_window(host::App& app, DockState& dock, OverlayMemory& memory);

// Before a tool panel shows: "panel" and "notes" go (each with its event when it was showing),
// then "notesrail". The memory stays as it is, and "help" is left alone.
void hide_panel_and_notes_windows(host::App& app);

}  // namespace dorv::windows
