#pragma once
#include <memory>
#include <string>

#include "platform/display_source.hpp"
#include "platform/linux/pulse_microphone_status.hpp"
#include "platform/permissions.hpp"

namespace dorv::platform::linux_impl {

// On X11 every client may read the screen and send input, so the rights are what the machine can
// do: the screen is readable when a pixel of it can be copied, and the microphone is there when
// PulseAudio's default source exists and is not a monitor (what recording uses), as watched by one
// connection of its own. The settings are GNOME's, started detached on the topic's page.
class LinuxPermissions : public Permissions {
 public:
  explicit LinuxPermissions(std::shared_ptr<DisplaySource> display,
                            std::string settings_program = "/usr/bin/gnome-control-center")
      : display_(std::move(display)), settings_program_(std::move(settings_program)) {}

  bool screen_readable() override;
  bool accessibility_trusted() override { return true; }
  MicrophoneState microphone_state() override { return microphone_.state(); }
  MicrophoneState microphone_state_when_known(std::chrono::milliseconds limit) override {
    return microphone_.state_when_known(limit);
  }
  Status open_settings(SettingsTopic topic) override;

 private:
  std::shared_ptr<DisplaySource> display_;
  std::string settings_program_;
  PulseMicrophoneStatus microphone_;
};

}  // namespace dorv::platform::linux_impl
