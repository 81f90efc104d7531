#pragma once
// Window operations whose failure leaves nothing to undo and no caller to tell (a window closed
// mid-way, a hint the window manager refuses): the failure is logged and the sequence goes on.
#include <string_view>

#include "core/result.hpp"

namespace dorv::windows {

void log_if_failed(const Status& status, std::string_view what);

}  // namespace dorv::windows
