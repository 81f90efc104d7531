#pragma once
#include <optional>
#include <string>

#include "platform/display_source.hpp"

namespace dorv::platform::linux_impl {

// Screenshots over a connection of our own to the X server (never the toolkit's), one per job.
// Monitors come from XRandR, the primary output being the main display.
class X11DisplaySource : public DisplaySource {
 public:
  // No name: the DISPLAY of the environment.
  explicit X11DisplaySource(std::optional<std::string> display_name = std::nullopt)
      : display_name_(std::move(display_name)) {}
  Result<std::unique_ptr<DisplayConnection>> connect() override;

 private:
  std::optional<std::string> display_name_;
};

}  // namespace dorv::platform::linux_impl
