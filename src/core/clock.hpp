#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/result.hpp"

namespace dorv::clock {

// The refusal pages receive when the clock reads before 1970; its wording is theirs, kept to the letter.
inline constexpr const char* kBeforeEpoch = "second time provided was later than self";

// Unix milliseconds: whole seconds × 1000 + nanoseconds ÷ 1,000,000, truncated.
// Fails when the clock reads a time before 1970.
Result<std::int64_t> now_ms();

// The wall clock that now_ms reads; tests replace it (an empty function restores the system clock).
using Source = std::function<std::chrono::system_clock::time_point()>;
void set_source(Source source);

}  // namespace dorv::clock
