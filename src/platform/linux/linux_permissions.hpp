#pragma once
#include <memory>
#include <string>

#include "platform/display_source.hpp"
#include "platform/permissions.hpp"

namespace dorv::platform::linux_impl {

// On X11 every client may read the screen and send input, so the rights are what the machine can
// do: the screen is readable when a pixel of it can be copied, and a microphone is any PulseAudio
// source that is not a monitor. The settings are GNOME's, started detached on the topic's page.
class LinuxPermissions : public Permissions {
 public:
  explicit LinuxPermissions(std::shared_ptr<DisplaySource> display,
                            std::string settings_program = "/usr/bin/gnome-control-center")
      : display_(std::move(display)), settings_program_(std::move(settings_program)) {}

  bool screen_readable() override;
  bool accessibility_trusted() override { return true; }
  bool microphone_present() override;
  Status open_settings(SettingsTopic topic) override;

 private:
  std::shared_ptr<DisplaySource> display_;
  std::string settings_program_;
};

}  // namespace dorv::platform::linux_impl
