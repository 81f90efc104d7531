#pragma once
#include <string>

#include "core/result.hpp"

namespace dorv::platform {

// Hands a link or path to the desktop's default handler.
class Opener {
 public:
  virtual ~Opener() = default;
  // Fails only when the handler cannot be started, with the operating system's text.
  virtual Status open(const std::string& target) = 0;
};

}  // namespace dorv::platform
