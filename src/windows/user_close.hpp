#pragma once
// A panel is not closed by the window manager (Alt+F4, a taskbar's close): the close is refused,
// and the panel's own way out is taken instead, so that no part of the program loses a window it
// relies on. Dialogs and detached notes are never panels and close as they always do.
#include <string>

#include "host/app.hpp"
#include "shell/shell.hpp"

namespace dorv::windows {

// Registered on every panel when it is converted.
void refuse_user_close(host::App& app, const shell::WindowPtr& window);
// Main thread: what a refused close of that label does instead. "main" and "notch" stay as they
// are; the tool panels and overlays are hidden as their close commands hide them; the satellites
// run their close command; any other panel is hidden.
void on_refused_close(host::App& app, const std::string& label);

}  // namespace dorv::windows
