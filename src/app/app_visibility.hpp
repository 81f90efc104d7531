#pragma once
// Hiding and showing the whole application: every window at once, as the desktop's own
// "hide application" does, and back to the windows that were shown before.
#include "host/app.hpp"
#include "core/result.hpp"

namespace dorv::app {

// Hides every visible window and remembers which they were. The first failure is returned;
// the other windows are still hidden.
Status hide_application(host::App& app);
// Shows again the windows that the last hide_application hid and that still exist.
Status show_application(host::App& app);

}  // namespace dorv::app
