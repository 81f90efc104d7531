/*
 * Stands in for the audio system by answering from a script fixed at construction and by calling
 * the callbacks of the started stream directly. start() publishes a pointer to the stream's
 * callbacks in the owner, the test-side methods call through that pointer, and the stream's
 * destructor withdraws it. One mutex guards the pointer and the release count. It is held during
 * callbacks, so a callback must not start or release a stream or call back into this object.
 */
#pragma once
// A scripted audio input: the test sets the device, configuration and failures, and pushes sample
// blocks into the running stream from its own thread as the audio system would.
#include <mutex>
#include <vector>

#include "platform/audio_input.hpp"

namespace dorv::platform::fake {

struct FakeAudioScript {
  // Three cases can be scripted: a device, an empty optional for no device, and an error.
  Result<std::optional<AudioDevice>> device = std::optional<AudioDevice>(AudioDevice{"fake mic"});
  Result<AudioInputConfig> config = AudioInputConfig{48000, 2, SampleFormat::f32};
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
};

class FakeAudioInput : public AudioInput {
 public:
  using Script = FakeAudioScript;

  FakeAudioInput() = default;
  explicit FakeAudioInput(Script script) : script_(std::move(script)) {}

  Result<std::optional<AudioDevice>> default_input_device() override { return script_.device; }
  Result<AudioInputConfig> default_input_config(const AudioDevice&) override { return script_.config; }

  Result<std::unique_ptr<AudioInputStream>> build_input_stream(const AudioDevice&, const AudioInputConfig& config,
                                                               AudioInputCallbacks callbacks) override {
    if (script_.build_error) return fail(*script_.build_error);
    return std::unique_ptr<AudioInputStream>(new Stream(*this, std::move(callbacks), script_.start_error));
  }

  // Delivers one block to the running stream; false when none runs.
  bool deliver(std::span<const float> interleaved) {
    // Holding the lock through the callback makes a concurrent release wait, so the callbacks
    // cannot be destroyed while one of them runs.
    std::lock_guard lock(mutex_);
    if (!running_ || !running_->on_samples) return false;
    running_->on_samples(interleaved);
    return true;
  }
  bool report_error(const std::string& error) {
    std::lock_guard lock(mutex_);
    if (!running_ || !running_->on_error) return false;
    running_->on_error(error);
    return true;
  }
  // Ends the running stream for good, as a vanished device does.
  bool fail_stream(const std::string& error) {
    std::lock_guard lock(mutex_);
    if (!running_ || !running_->on_failure) return false;
    // Only the callback is called; the stream still counts as running until it is released.
    running_->on_failure(error);
    return true;
  }
  bool running() {
    std::lock_guard lock(mutex_);
    return running_ != nullptr;
  }
  int streams_released() {
    std::lock_guard lock(mutex_);
    return released_;
  }

 private:
  class Stream : public AudioInputStream {
   public:
    Stream(FakeAudioInput& owner, AudioInputCallbacks callbacks, std::optional<std::string> start_error)
        : owner_(owner), callbacks_(std::move(callbacks)), start_error_(std::move(start_error)) {}
    ~Stream() override {
      std::lock_guard lock(owner_.mutex_);
      // A stream started later may have replaced this one, and its registration must survive. The
      // count below also includes streams that were never started.
      if (owner_.running_ == &callbacks_) owner_.running_ = nullptr;
      ++owner_.released_;
    }
    Status start() override {
      // A scripted failure leaves the registration untouched, so deliver() does not reach this
      // stream.
      if (start_error_) return fail(*start_error_);
      std::lock_guard lock(owner_.mutex_);
      owner_.running_ = &callbacks_;
      return {};
    }

   private:
    // A plain reference: the fake must outlive the streams it built, since their destructors lock
    // its mutex.
    FakeAudioInput& owner_;
    AudioInputCallbacks callbacks_;
    std::optional<std::string> start_error_;
  };

  Script script_;
  std::mutex mutex_;
  AudioInputCallbacks* running_ = nullptr;
  int released_ = 0;
};

}  // namespace dorv::platform::fake
