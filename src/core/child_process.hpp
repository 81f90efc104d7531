#pragma once
// A child process with its standard output and standard error piped to us and its standard input
// inherited. The child is held by a pidfd, so a signal can never reach a recycled pid, and it is
// reaped exactly once: by kill(), or, when the handle is dropped, by a waiter that stays until it
// ends (dropping does not stop it).
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace dorv {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class ChildProcess {
 public:
  // Starts `program` with `args`; the error is the operating system's text.
  static Result<std::unique_ptr<ChildProcess>> spawn(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The read ends, each handed out once.
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // SIGKILL unless it was reaped already, then reaps it. Idempotent.
  void kill();
  // Reaps it if it has ended, without waiting; its wait status once reaped.
  std::optional<int> try_wait();
  // Waits for its end and reaps it.
  int wait();
  bool reaped() const { return status_.has_value(); }

 private:
  ChildProcess() = default;
  std::optional<int> reap(bool block);

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::optional<int> status_;
};

}  // namespace dorv
