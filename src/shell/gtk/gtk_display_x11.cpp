// The few X11 calls of the shell, apart: Xlib's macros clash with our names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace dorv::shell::gtk {

unsigned long x11_window_id(GtkWidget* widget) {
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
  return gdk_x11_window_get_xid(gdk);
}

}  // namespace dorv::shell::gtk
