#pragma once
// What the machine lets the program do: read the screen, act as an accessibility client, record
// from a microphone; and the desktop's settings for each of them.
#include "core/result.hpp"

namespace dorv::platform {

enum class SettingsTopic { screen, accessibility, microphone };

class Permissions {
 public:
  virtual ~Permissions() = default;
  // Whether the screen's pixels can be read now.
  virtual bool screen_readable() = 0;
  virtual bool accessibility_trusted() = 0;
  // Whether there is an input to record from that is not the monitor of an output.
  virtual bool microphone_present() = 0;
  // Starts the desktop's settings on that topic and does not wait for them; fails only when no
  // launcher could be started, with the launcher's own text.
  virtual Status open_settings(SettingsTopic topic) = 0;
};

}  // namespace dorv::platform
