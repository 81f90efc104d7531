#pragma once
// Errors cross layers as values; the error text is what a page receives.
#include <expected>
#include <string>
#include <utility>

namespace dorv {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

inline Status ok() { return {}; }

}  // namespace dorv

// Unwraps a Result inside a function that itself returns a Result, or returns its error.
// (A GNU statement expression: both g++ and clang accept it. Not for use inside coroutines: there,
// CO_TRY and CO_CHECK.)
#define TRY(...)                                                     \
  ({                                                                 \
    auto dorv_try_result_ = (__VA_ARGS__);                           \
    if (!dorv_try_result_)                                           \
      return std::unexpected(std::move(dorv_try_result_).error());   \
    std::move(dorv_try_result_).value();                             \
  })

#define DORV_RESULT_CONCAT_(a, b) a##b
#define DORV_RESULT_CONCAT(a, b) DORV_RESULT_CONCAT_(a, b)
#define DORV_CO_TRY_NAME DORV_RESULT_CONCAT(dorv_co_try_result_, __LINE__)

// The coroutine form of TRY, as a statement: `CO_TRY(auto x, co_await f());` declares x with the
// value, or co_returns the error. It stands as several statements, so never as an unbraced branch.
#define CO_TRY(declaration, ...)                                              \
  auto DORV_CO_TRY_NAME = (__VA_ARGS__);                                      \
  if (!DORV_CO_TRY_NAME) co_return std::unexpected(std::move(DORV_CO_TRY_NAME).error()); \
  declaration = std::move(DORV_CO_TRY_NAME).value()

// CO_TRY for a Status, or where the value is not needed.
#define CO_CHECK(...)                                                           \
  do {                                                                          \
    if (auto dorv_co_check_result_ = (__VA_ARGS__); !dorv_co_check_result_)     \
      co_return std::unexpected(std::move(dorv_co_check_result_).error());      \
  } while (false)
