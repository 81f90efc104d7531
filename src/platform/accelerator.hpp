#pragma once
// Accelerator texts such as "CommandOrControl+Shift+L": modifiers and one key joined by "+".
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dorv::platform {

// Modifier bits of a key combination, in their Linux meaning: Command (and Super, Meta) is the
// Super key; CommandOrControl is Control.
enum Modifier : std::uint8_t {
  kShift = 1 << 0,
  kControl = 1 << 1,
  kAlt = 1 << 2,
  kSuper = 1 << 3,
};

struct KeyCombo {
  std::uint8_t modifiers = 0;
  std::string key;  // canonical key name: "L", "1", "F5", "Up", "Slash", "Space" ...
  auto operator<=>(const KeyCombo&) const = default;
};

// Names are matched without regard to case and white space around each part is ignored.
// The key comes last; a modifier may appear once.
Result<KeyCombo> parse_accelerator(std::string_view text);

// "Control+Shift+L": the modifiers in a fixed order, then the key.
std::string to_string(const KeyCombo& combo);

}  // namespace dorv::platform
