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
// (A GNU statement expression: both g++ and clang accept it. Not for use inside coroutines.)
#define TRY(...)                                                     \
  ({                                                                 \
    auto dorv_try_result_ = (__VA_ARGS__);                           \
    if (!dorv_try_result_)                                           \
      return std::unexpected(std::move(dorv_try_result_).error());   \
    std::move(dorv_try_result_).value();                             \
  })
