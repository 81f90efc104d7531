#pragma once
// Window state that set-up creates and the window services use.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/guarded.hpp"

namespace dorv::windows {

struct DockEntry {
  std::optional<std::pair<double, double>> offset;  // window position minus main's position
  bool docked = false;
};

enum class DockKind { listen, input, context };

struct DockRecord {
  DockEntry listen;
  DockEntry input;
  DockEntry context;
  std::vector<std::string> order;
  std::optional<DockKind> dragging;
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
