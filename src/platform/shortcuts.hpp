#pragma once
// System-wide key combinations: the desktop delivers a bound combination to us whichever
// application is in front.
#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "platform/accelerator.hpp"

namespace dorv::platform {

enum class KeyState { pressed, released };

// Runs on the main thread for each press and each release of the bound combination.
using ShortcutHandler = std::function<void(const KeyCombo&, KeyState)>;

// Every call is made on the main thread.
class ShortcutFacility {
 public:
  virtual ~ShortcutFacility() = default;

  // Connects to the desktop; set-up cannot go on without it.
  virtual Status start() = 0;

  virtual Result<KeyCombo> parse(std::string_view accelerator) const { return parse_accelerator(accelerator); }
  // Whether this program holds the combination already.
  virtual bool is_bound(const KeyCombo& combo) const = 0;
  // Fails when the desktop refuses the combination (another application holds it, no such key).
  virtual Status bind(const KeyCombo& combo, ShortcutHandler handler) = 0;
  virtual Status unbind(const KeyCombo& combo) = 0;
};

}  // namespace dorv::platform
