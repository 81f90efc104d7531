/*
 * Records the targets handed to the opener and answers screen queries from a field the test sets.
 */
#pragma once
// Fakes of the platform facilities for tests.
#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.hpp"
#include "platform/screens.hpp"

namespace dorv::platform::fake {

class FakeOpener : public Opener {
 public:
  Status open(const std::string& target) override {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so failed attempts are listed too.
    opened_.push_back(target);
    if (!error_.empty()) return fail(error_);
    return ok();
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  void fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::string error_;
};

class FakeScreens : public Screens {
 public:
  // Empty until a test sets it. No lock guards it, so set it before other threads ask.
  std::optional<MainScreenAreas> areas;
  std::optional<MainScreenAreas> main_screen_areas() override { return areas; }
};

}  // namespace dorv::platform::fake
