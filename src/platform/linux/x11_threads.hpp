#pragma once
#include "core/result.hpp"

namespace dorv::platform::linux_impl {

// Screen captures talk to the X server from worker threads while the toolkit does on the main
// thread: Xlib must be made safe for threads before its first call, whoever makes it. Call it
// first thing in main.
Status make_xlib_thread_safe();

}  // namespace dorv::platform::linux_impl
