#pragma once
// Window state that set-up creates and the window services use.
#include <optional>
#include <string>
#include <utility>

#include "core/guarded.hpp"

namespace dorv::windows {

// The dockable panels; the texts are their window labels.
enum class DockWindowKind { context = 0, input = 1, listen = 2 };

struct DockEntry {
  bool docked = false;  // docked to "main"
};

// The drag in progress, physical pixels.
struct DockDrag {
  double grab_x = 0, grab_y = 0;  // the pointer minus the panel's outer position at the start
  double window_width = 0, window_height = 0;
  double main_x = 0, main_y = 0;
  double main_width = 0, main_height = 0;
  std::optional<DockWindowKind> kind;  // absent: no drag
};

struct DockRecord {
  DockEntry context;
  DockEntry input;
  DockEntry listen;
  DockDrag drag;
};

struct DockState : Guarded<DockRecord> {};

// The pointer's offset from the main bar while it is dragged.
struct HudDragState : Guarded<std::optional<std::pair<double, double>>> {};

struct OverlayRecord {
  bool listen = false;
  bool listenrail = false;
  bool context = false;
  bool input = false;
  bool captured = false;
};

struct OverlayMemory : Guarded<OverlayRecord> {};

// The notch in physical pixels, and the scale factor of the monitor of "main".
struct NotchGeometry {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale_factor = 1;
};

}  // namespace dorv::windows
