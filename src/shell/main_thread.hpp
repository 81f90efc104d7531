#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "shell/shell.hpp"

namespace dorv::shell {

inline constexpr std::chrono::milliseconds kMainThreadWait{500};

// Runs the job on the main thread and returns its result: inline when already there, else posted
// and waited for until `limit` after the call; nothing when the time runs out or the post fails.
// A job that has not started by then never runs, so a caller told "nothing" sees no later effect;
// one already running is waited for and its result returned.
template <class F, class R = std::invoke_result_t<F>>
std::optional<R> run_on_main_thread_blocking(Shell& shell, F job,
                                             std::chrono::milliseconds limit = kMainThreadWait) {
  if (shell.on_main_thread()) return job();
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool abandoned = false;
    std::optional<R> value;
  };
  auto slot = std::make_shared<Slot>();
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto posted = shell.post_to_main([slot, job = std::move(job)]() mutable {
    {
      std::lock_guard lock(slot->mutex);
      if (slot->abandoned) return;
      slot->started = true;
    }
    auto value = job();
    std::lock_guard lock(slot->mutex);
    slot->value.emplace(std::move(value));
    slot->done.notify_all();
  });
  if (!posted) return std::nullopt;
  std::unique_lock lock(slot->mutex);
  if (!slot->done.wait_until(lock, deadline, [&] { return slot->value.has_value(); })) {
    if (!slot->started) {
      slot->abandoned = true;
      return std::nullopt;
    }
    slot->done.wait(lock, [&] { return slot->value.has_value(); });
  }
  return std::move(slot->value);
}

}  // namespace dorv::shell
