#pragma once
// The asynchronous run time: one io_context run by a small pool of threads for coroutines and
// network work, and a separate pool for blocking work. Every task is counted so that tests can
// wait until nothing is left running.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace dorv {

namespace asio = boost::asio;
template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  explicit Runtime(unsigned threads = 2, unsigned blocking_threads = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

  // Starts a coroutine; nothing waits for it. An exception escaping it is logged.
  void spawn(Task<void> task);
  // Runs a plain function on the run time.
  void post(std::function<void()> job);
  // Runs a plain function on the blocking pool.
  void post_blocking(std::function<void()> job);

  // From a coroutine: runs `job` on the blocking pool and resumes with its result.
  template <class F>
  auto run_blocking(F job) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    Counted counted(*this);
    co_await asio::post(blocking_.get_executor(), asio::use_awaitable);
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
      try { job(); } catch (...) { error = std::current_exception(); }
      co_await asio::post(io_.get_executor(), asio::use_awaitable);
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<R> out;
      try { out.emplace(job()); } catch (...) { error = std::current_exception(); }
      co_await asio::post(io_.get_executor(), asio::use_awaitable);
      if (error) std::rethrow_exception(error);
      co_return std::move(*out);
    }
  }

  // Blocks until no spawned task or posted job is pending (tests).
  void wait_idle();
  // Stops the threads; pending work is dropped.
  void stop();

 private:
  struct Counted {
    explicit Counted(Runtime& rt);
    ~Counted();
    Runtime& rt;
  };
  void begin();
  void end();

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;
  bool stopped_ = false;
};

}  // namespace dorv
