#pragma once
// What the shell asks of the display itself: monitors, the GPU, the X id of a window.
#include <gtk/gtk.h>

#include "shell/shell.hpp"

namespace dorv::shell::gtk {

// gtk_display.cpp: a monitor as the shell interface describes it (physical pixels).
Monitor describe(GdkMonitor* m);
// gtk_display.cpp: whether the machine has a GPU (a DRM render node).
bool has_gpu();
// gtk_display_x11.cpp (Xlib's names stay in that file): the X window of a realized widget, 0 without one.
unsigned long x11_window_id(GtkWidget* widget);

}  // namespace dorv::shell::gtk
