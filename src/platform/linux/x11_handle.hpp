#pragma once
// Xlib's objects in the owning handles of core/handle.hpp. Include it after the headers of ours
// that name Status: Xlib defines it as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/handle.hpp"

namespace dorv::platform::linux_impl {

using X11DisplayPtr = Handle<::Display, XCloseDisplay>;
// XDestroyImage is a macro: the handle needs a function.
inline void destroy_x11_image(XImage* image) { XDestroyImage(image); }
using X11ImagePtr = Handle<XImage, destroy_x11_image>;
using X11ModifierMapPtr = Handle<XModifierKeymap, XFreeModifiermap>;

}  // namespace dorv::platform::linux_impl
