#include "platform/linux/x11_threads.hpp"

#include <X11/Xlib.h>
#undef Status  // Xlib's macro would stand for our Status

namespace dorv::platform::linux_impl {

Status make_xlib_thread_safe() {
  if (!XInitThreads()) return fail("Xlib cannot be made safe for threads");
  return ok();
}

}  // namespace dorv::platform::linux_impl
