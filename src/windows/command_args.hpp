#pragma once
// Arguments that several window command groups read the same way.
#include "host/dispatcher.hpp"

namespace dorv::windows {

// A pointer position in physical screen pixels; commands read it before any state, as the command
// layer does.
struct Pointer {
  double x, y;
};
inline Result<Pointer> pointer_args(const host::Call& c) {
  double x = TRY(c.arg<double>("mouseX"));
  double y = TRY(c.arg<double>("mouseY"));
  return Pointer{x, y};
}

}  // namespace dorv::windows
