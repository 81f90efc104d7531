#pragma once
// Signing out spans the token store and the windows, so it sits above both.
#include "core/result.hpp"
#include "host/app.hpp"

namespace dorv::app {

// Hides the windows, resets the overlay memory and the dock, clears the token, says so.
Status sign_out(host::App& app);

}  // namespace dorv::app
