#pragma once
#include "platform/opener.hpp"
#include "platform/screens.hpp"

namespace dorv::platform::linux_impl {

// Starts xdg-open detached with the target as its single argument.
class XdgOpener : public Opener {
 public:
  Status open(const std::string& target) override;
};

// X11 screens have no camera notch.
class NoNotchScreens : public Screens {
 public:
  std::optional<MainScreenAreas> main_screen_areas() override { return std::nullopt; }
};

}  // namespace dorv::platform::linux_impl
