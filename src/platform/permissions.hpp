#pragma once
// What the machine lets the program do: read the screen, act as an accessibility client, record
// from a microphone; and the desktop's settings for each of them.
#include <chrono>

#include "core/result.hpp"

namespace dorv::platform {

enum class SettingsTopic { screen, accessibility, microphone };

// granted: the default input exists and is not the monitor of an output; not_found: there is no
// such input (no input at all, or a monitor as the default); not_determined: not known (yet).
enum class MicrophoneState { not_determined, granted, not_found };

class Permissions {
 public:
  virtual ~Permissions() = default;
  // Whether the screen's pixels can be read now.
  virtual bool screen_readable() = 0;
  virtual bool accessibility_trusted() = 0;
  // Whether the input that recording uses is a microphone: answered from what is known now,
  // without waiting for the audio system.
  virtual MicrophoneState microphone_state() = 0;
  // The same once it is known, waiting for it at most `limit`; not_determined after that.
  virtual MicrophoneState microphone_state_when_known(std::chrono::milliseconds limit) = 0;
  // Starts the desktop's settings on that topic and does not wait for them; fails only when no
  // launcher could be started, with the launcher's own text.
  virtual Status open_settings(SettingsTopic topic) = 0;
};

}  // namespace dorv::platform
