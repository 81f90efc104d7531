#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/runtime.hpp"

namespace dorv {
namespace {

TEST(Runtime, WaitIdleCoversSpawnedTasksPostsAndBlockingWork) {
  Runtime rt(2, 2);
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    // What the coroutine uses comes in as parameters: a capturing lambda called as a temporary is
    // gone by the time the coroutine resumes.
    rt.spawn([](Runtime& rt, std::atomic<int>& done) -> Task<void> {
      int v = co_await rt.run_blocking([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 2;
      });
      done += v;
    }(rt, done));
    rt.post([&] { done += 1; });
  }
  rt.wait_idle();
  EXPECT_EQ(done.load(), 60);
}

TEST(Runtime, ExceptionsInTasksAndBlockingJobsDoNotStopTheRunTime) {
  Runtime rt(1, 1);
  std::atomic<bool> caught{false}, after{false};
  rt.spawn([](Runtime& rt, std::atomic<bool>& caught) -> Task<void> {
    try {
      co_await rt.run_blocking([]() -> int { throw std::runtime_error("blocking"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    throw std::runtime_error("escapes");
  }(rt, caught));
  rt.wait_idle();
  rt.post([&] { after = true; });
  rt.wait_idle();
  EXPECT_TRUE(caught);
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace dorv
