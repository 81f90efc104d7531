#pragma once
// The listen, input and context panels: built on first use, shown, hidden and docked below the
// main bar, with "window-visibility-changed" for every change.
#include <memory>
#include <optional>

#include "host/app.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "shell/shell.hpp"
#include "windows/state.hpp"

namespace dorv::windows {

// A new panel's place: 600 wide, centred under "main", 10 below it (logical pixels); nothing
// when "main" or one of its queries is missing.
std::optional<shell::LogicalPosition> listen_window_position(host::App& app);

// On the asynchronous run time: they look up, build and post; the window work runs on the main
// thread afterwards.
Task<Status> show_listen_window(host::App& app, std::shared_ptr<DockState> dock);
Task<Status> show_input_window(host::App& app, std::shared_ptr<DockState> dock);
Task<Status> show_context_window(host::App& app, std::shared_ptr<DockState> dock);
// The same, answered at once: for callers that are not tasks.
Status show_dockable_window(host::App& app, std::shared_ptr<DockState> dock, DockWindowKind kind);

// Main thread.
Status hide_listen_window(host::App& app, DockState& dock);
Status hide_input_window(host::App& app, DockState& dock);
Status hide_context_window(host::App& app, DockState& dock);

}  // namespace dorv::windows
