/*
 * Answers permission queries from values the test sets, and counts or records the calls. The plain
 * answers and counters are public atomics, so a test may change them while other threads query;
 * the opened topics and the error text share a mutex.
 */
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/permissions.hpp"

namespace dorv::platform::fake {

class FakePermissions : public Permissions {
 public:
  bool screen_readable() override { return screen.load(); }
  bool accessibility_trusted() override { return accessibility.load(); }
  MicrophoneState microphone_state() override {
    microphone_queries.fetch_add(1);
    return microphone.load();
  }
  MicrophoneState microphone_state_when_known(std::chrono::milliseconds limit) override {
    // Returns at once whatever the limit is; the limit is only kept so that a test can check it.
    microphone_waits.fetch_add(1);
    last_wait_limit = limit;
    return microphone.load();
  }
  Status open_settings(SettingsTopic topic) override {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so opened() also lists attempts that failed. An empty
    // error text means success.
    opened_.push_back(topic);
    if (!error_.empty()) return fail(error_);
    return ok();
  }

  std::vector<SettingsTopic> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  void fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }

  std::atomic<bool> screen{true};
  std::atomic<bool> accessibility{true};
  std::atomic<MicrophoneState> microphone{MicrophoneState::granted};
  std::atomic<int> microphone_queries{0};
  std::atomic<int> microphone_waits{0};
  std::atomic<std::chrono::milliseconds> last_wait_limit{};

 private:
  mutable std::mutex mutex_;
  std::vector<SettingsTopic> opened_;
  std::string error_;
};

}  // namespace dorv::platform::fake
