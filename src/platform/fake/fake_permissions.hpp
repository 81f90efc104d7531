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
  bool microphone_present() override {
    microphone_queries.fetch_add(1);
    return microphone.load();
  }
  Status open_settings(SettingsTopic topic) override {
    std::lock_guard lock(mutex_);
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
  std::atomic<bool> microphone{true};
  std::atomic<int> microphone_queries{0};

 private:
  mutable std::mutex mutex_;
  std::vector<SettingsTopic> opened_;
  std::string error_;
};

}  // namespace dorv::platform::fake
