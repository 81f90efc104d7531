#pragma once
// Arguments that several window command groups read the same way.
#include <cmath>

#include "host/dispatcher.hpp"

namespace dorv::windows {

// The numbers pages send become whole pixels: a value out of range (or not a number) is refused
// here, before any conversion to an integer could overflow.
inline constexpr double kWindowNumberLimit = 1e6;
inline Result<double> window_size_arg(const host::Call& c, const char* name) {
  double v = TRY(c.arg<double>(name));
  if (!(v > 0 && v < kWindowNumberLimit)) return fail("invalid window size");
  return v;
}
inline Result<double> window_position_arg(const host::Call& c, const char* name) {
  double v = TRY(c.arg<double>(name));
  if (!(std::fabs(v) < kWindowNumberLimit)) return fail("invalid window position");
  return v;
}

// A pointer position in physical screen pixels; commands read it before any state, as the command
// layer does.
struct Pointer {
  double x, y;
};
inline Result<Pointer> pointer_args(const host::Call& c) {
  double x = TRY(c.arg<double>("mouseX"));
  double y = TRY(c.arg<double>("mouseY"));
  if (!(std::fabs(x) < kWindowNumberLimit && std::fabs(y) < kWindowNumberLimit)) return fail("invalid pointer position");
  return Pointer{x, y};
}

}  // namespace dorv::windows
