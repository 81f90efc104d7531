/*
 * Checks how a job is handed to the main thread and waited for, with the test's own thread as the
 * main thread and pump() as its event loop. A posted job runs only when the test pumps, which lets
 * the tests choose between running it in time, too late, or across the deadline. The last test
 * covers the fake shell's event listeners.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "shell/fake/fake_shell.hpp"
#include "shell/main_thread.hpp"

namespace dorv::shell {
namespace {

using namespace std::chrono_literals;

// The job has to run directly here: waiting for a pump on the very thread that pumps would never
// end.
TEST(RunOnMainThreadBlocking, InlineOnTheMainThread) {
  fake::FakeShell shell;
  auto value = run_on_main_thread_blocking(shell, [] { return 7; });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
  EXPECT_EQ(shell.pump(), 0u);  // nothing was posted
}

TEST(RunOnMainThreadBlocking, FromAnotherThreadWaitsForTheMainThread) {
  fake::FakeShell shell;
  std::atomic<bool> stop{false};
  // launch::async forces a real second thread; a deferred task would run inside get(), on the main
  // thread.
  auto result = std::async(std::launch::async, [&] {
    auto r = run_on_main_thread_blocking(shell, [&] { return shell.on_main_thread(); });
    // Set only after the call has returned, so the loop below keeps pumping until the job is done.
    stop = true;
    return r;
  });
  while (!stop) {
    shell.pump();
    std::this_thread::sleep_for(1ms);
  }
  auto r = result.get();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);  // the job ran on the main thread
}

TEST(RunOnMainThreadBlocking, AJobThatTimedOutNeverRunsLater) {
  fake::FakeShell shell;
  bool ran = false;
  auto started = std::chrono::steady_clock::now();
  // get() blocks the main thread, so nothing pumps during the 50 ms and the job cannot start.
  auto r = std::async(std::launch::async, [&] {
             return run_on_main_thread_blocking(shell, [&] { return ran = true; }, 50ms);
           }).get();
  EXPECT_FALSE(r);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
  // The caller was told it failed: when the main thread gets to the job, it is dropped.
  EXPECT_EQ(shell.pump(), 1u);
  EXPECT_FALSE(ran);
}

TEST(RunOnMainThreadBlocking, AJobRunningAtTheDeadlineIsWaitedFor) {
  fake::FakeShell shell;
  constexpr auto kLimit = 2s;
  // Taken before the call begins, so the 200 ms are the margin for starting the thread. The job
  // sleeps until the caller's 2 s are over.
  const auto past_deadline = std::chrono::steady_clock::now() + kLimit + 200ms;
  auto result = std::async(std::launch::async, [&] {
    return run_on_main_thread_blocking(shell, [&] {
      std::this_thread::sleep_until(past_deadline);
      return 5;
    }, kLimit);
  });
  while (shell.pump() == 0) std::this_thread::sleep_for(1ms);
  // A job that has begun can no longer be dropped, so the caller waits beyond its limit and gets
  // the value instead of a timeout.
  EXPECT_EQ(result.get(), std::optional<int>(5));
}

TEST(FakeShell, TargetedEventsReachUntargetedBackEndListeners) {
  fake::FakeShell shell;
  std::vector<std::string> heard;
  auto id = shell.listen("x", [&](const ordered_json& p) { heard.push_back(p.dump()); });
  ASSERT_TRUE(shell.emit("x", 1));
  ASSERT_TRUE(shell.emit_to("main", "x", 2));
  ASSERT_TRUE(shell.emit("y", 3));
  shell.unlisten(id);
  ASSERT_TRUE(shell.emit("x", 4));
  EXPECT_EQ(heard, (std::vector<std::string>{"1", "2"}));
  auto events = shell.events_named("x");
  // The shell records events whether or not someone listens: 1, 2 and 4 are kept, although the
  // listener heard only 1 and 2.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].target, "main");
  EXPECT_FALSE(events[0].target);
}

}  // namespace
}  // namespace dorv::shell
