#pragma once
// The audio input layer: the default input device, its own configuration, and an input stream that
// delivers interleaved 32-bit float samples to a callback on the audio system's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"

namespace dorv::platform {

enum class SampleFormat { f32, i16, u8, other };
std::string sample_format_name(SampleFormat format);

struct AudioDevice {
  std::string name;
};

struct AudioInputConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::f32;
};

struct AudioInputCallbacks {
  std::function<void(std::span<const float> interleaved)> on_samples;
  // An error the stream goes on after (a block that could not be read).
  std::function<void(const std::string& error)> on_error;
  // The started stream has ended for good (the device or the sound server went away); at most once.
  std::function<void(const std::string& error)> on_failure;
};

// Capture runs between start() and the release of the stream.
class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;
  virtual Status start() = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Nothing when there is no input device: no server, or only a monitor of an output. An error
  // when the sound server does not answer.
  virtual Result<std::optional<AudioDevice>> default_input_device() = 0;
  virtual Result<AudioInputConfig> default_input_config(const AudioDevice& device) = 0;
  virtual Result<std::unique_ptr<AudioInputStream>> build_input_stream(const AudioDevice& device,
                                                                       const AudioInputConfig& config,
                                                                       AudioInputCallbacks callbacks) = 0;
};

}  // namespace dorv::platform
