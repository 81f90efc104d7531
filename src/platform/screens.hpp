#pragma once
#include <optional>

namespace dorv::platform {

// What a screen with a camera notch reports, in logical points.
struct MainScreenAreas {
  double top_inset = 0;              // the top safe-area inset
  double aux_top_left_right = 0;     // right edge of the auxiliary top-left area
  double aux_top_right_left = 0;     // left edge of the auxiliary top-right area
};

class Screens {
 public:
  virtual ~Screens() = default;
  // Nothing when there is no main screen (X11 screens have no notch areas at all).
  virtual std::optional<MainScreenAreas> main_screen_areas() = 0;
};

}  // namespace dorv::platform
