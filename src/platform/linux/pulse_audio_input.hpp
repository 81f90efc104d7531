#pragma once
// The audio input layer on PulseAudio (also PipeWire's Pulse server): the default source, unless it
// is the monitor of an output, opened at its own rate and channel count as 32-bit float.
#include "platform/audio_input.hpp"

namespace dorv::platform::linux_impl {

class PulseAudioInput : public AudioInput {
 public:
  Result<std::optional<AudioDevice>> default_input_device() override;
  Result<AudioInputConfig> default_input_config(const AudioDevice& device) override;
  Result<std::unique_ptr<AudioInputStream>> build_input_stream(const AudioDevice& device,
                                                               const AudioInputConfig& config,
                                                               AudioInputCallbacks callbacks) override;
};

}  // namespace dorv::platform::linux_impl
