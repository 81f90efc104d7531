/*
 * Feeds coroutines and plain jobs to threads that share one io_context, and blocking jobs to a
 * pool of their own. Handing in work raises a mutex-guarded count before the work is queued, and
 * its completion lowers the count again, so wait_idle can sleep until it is zero. Stopping joins
 * the threads of both pools and leaves queued work undone.
 */
#include "core/runtime.hpp"

#include <boost/asio/detached.hpp>

#include "core/log.hpp"

namespace dorv {

Runtime::Runtime(unsigned threads, unsigned blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(blocking_threads == 0 ? 1 : blocking_threads) {
  // With no thread to call run(), nothing queued on io_ would start.
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // The work guard kept run() from returning while the queue was empty. io_.stop() then makes it
  // return even with work queued, so the joins below can end.
  work_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  blocking_.stop();
  blocking_.join();
}

Runtime::Counted::Counted(Runtime& r) : rt(r) { rt.begin(); }
Runtime::Counted::~Counted() { rt.end(); }

void Runtime::begin() {
  std::lock_guard lock(mutex_);
  ++pending_;
}

void Runtime::end() {
  std::lock_guard lock(mutex_);
  if (--pending_ == 0) idle_.notify_all();
}

void Runtime::spawn(Task<void> task) {
  begin();
  asio::co_spawn(io_, std::move(task), [this](std::exception_ptr error) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        log::error("app_lib::runtime", "task failed: {}", e.what());
      } catch (...) {
        log::error("app_lib::runtime", "task failed");
      }
    }
    end();
  });
}

void Runtime::post(std::function<void()> job) {
  begin();
  asio::post(io_, [this, job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      log::error("app_lib::runtime", "job failed: {}", e.what());
    }
    end();
  });
}

void Runtime::post_blocking(std::function<void()> job) {
  begin();
  asio::post(blocking_, [this, job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      log::error("app_lib::runtime", "blocking job failed: {}", e.what());
    }
    end();
  });
}

void Runtime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace dorv
