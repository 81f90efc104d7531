#pragma once
// A task against a timer: its outcome, or nothing when the time limit comes first. The task is not
// cancelled: it runs on where it was started and its late outcome is dropped.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runtime.hpp"

namespace dorv {

namespace time_limit_detail {

template <class T>
struct Wait {
  std::mutex mutex;
  std::optional<T> result;
  std::function<void()> wake;
  bool woken = false;

  void finish() {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex);
      if (woken) return;
      woken = true;
      resume = std::move(wake);
    }
    if (resume) resume();
  }
};

template <class T>
Task<void> run_to_wait(std::shared_ptr<Wait<T>> wait, Task<T> task, std::shared_ptr<asio::steady_timer> timer) {
  auto result = co_await std::move(task);
  {
    std::lock_guard lock(wait->mutex);
    wait->result = std::move(result);
  }
  // The timer belongs to the waiter's executor, which may be gone once the waiter has woken: hand
  // it over first and touch nothing of it afterwards.
  auto executor = timer->get_executor();
  asio::post(executor, [held = std::move(timer)] { held->cancel(); });
  wait->finish();
}

// Kept out of the coroutine so that no temporary with a destructor lives in its co_await.
template <class T>
struct WaitFirst {
  std::shared_ptr<Wait<T>> wait;
  std::shared_ptr<asio::steady_timer> timer;
  template <class Handler>
  void operator()(Handler handler) const {
    auto held = std::make_shared<Handler>(std::move(handler));
    auto executor = asio::get_associated_executor(*held);
    std::unique_lock lock(wait->mutex);
    if (wait->woken) {
      lock.unlock();
      asio::post(executor, std::move(*held));
      return;
    }
    wait->wake = [held, executor] { asio::post(executor, std::move(*held)); };
    timer->async_wait([w = wait](const boost::system::error_code&) { w->finish(); });
  }
};

template <class T>
auto wait_first(const WaitFirst<T>& initiation) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
}

}  // namespace time_limit_detail

// Waits at most `limit` for `task`, which `start(Task<void>)` runs (a run time's spawn, so that it
// is counted); nullopt when the limit came first.
template <class T, class Start>
Task<std::optional<T>> within_limit(Task<T> task, std::chrono::milliseconds limit, Start start) {
  using namespace time_limit_detail;
  auto executor = co_await asio::this_coro::executor;
  const WaitFirst<T> initiation{std::make_shared<Wait<T>>(), std::make_shared<asio::steady_timer>(executor, limit)};
  start(run_to_wait(initiation.wait, std::move(task), initiation.timer));
  co_await wait_first(initiation);
  std::optional<T> result;
  {
    std::lock_guard lock(initiation.wait->mutex);
    result = std::move(initiation.wait->result);
  }
  co_return result;
}

}  // namespace dorv
