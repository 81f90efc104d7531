#pragma once
// Runs one coroutine to its end on an io_context and returns its value (tests). Objects that the
// coroutine hands out (a response and its socket) belong to that io_context: keep it alive and
// pass it again to go on with them.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>

#include "core/runtime.hpp"

namespace dorv::testing {

template <class T>
T run_task(asio::io_context& io, Task<T> task) {
  std::optional<T> out;
  std::exception_ptr error;
  auto body = [](Task<T> inner, std::optional<T>& slot) -> Task<void> { slot.emplace(co_await std::move(inner)); };
  asio::co_spawn(io, body(std::move(task), out), [&](std::exception_ptr e) { error = e; });
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

inline void run_task(asio::io_context& io, Task<void> task) {
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { error = e; });
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
}

template <class T>
T run_task(Task<T> task) {
  asio::io_context io;
  return run_task(io, std::move(task));
}

}  // namespace dorv::testing
