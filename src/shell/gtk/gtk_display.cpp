#include "shell/gtk/gtk_display.hpp"

#include <filesystem>

namespace dorv::shell::gtk {

Monitor describe(GdkMonitor* m) {
  Monitor out;
  GdkRectangle g, w;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  int s = gdk_monitor_get_scale_factor(m);
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.scale_factor = s;
  out.position = {g.x * s, g.y * s};
  out.size = {static_cast<std::uint32_t>(g.width * s), static_cast<std::uint32_t>(g.height * s)};
  out.work_position = {w.x * s, w.y * s};
  out.work_size = {static_cast<std::uint32_t>(w.width * s), static_cast<std::uint32_t>(w.height * s)};
  return out;
}

// A GPU shows itself as a DRM render node. Without one, WebKit's compositing runs on the CPU and
// keeps layer buffers for every view in the shared web process: painting the pages directly
// looks the same and takes far less memory.
bool has_gpu() {
  static const bool found = [] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
      if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
  }();
  return found;
}

}  // namespace dorv::shell::gtk
