#pragma once
#include <cstdint>
#include <limits>
#include <optional>

namespace dorv::store {

inline constexpr std::int64_t kDayMs = 86'400'000;

// The cut-off of a removal by age: now − days × one day. A day count of 0 or less keeps
// everything (nullopt): the settings offer 0 as "never". A product beyond the 64-bit range gives
// the earliest representable time, before which nothing lies.
inline std::optional<std::int64_t> retention_cutoff(std::int64_t days, std::int64_t now) {
  if (days <= 0) return std::nullopt;
  std::int64_t span = 0, cutoff = 0;
  if (__builtin_mul_overflow(days, kDayMs, &span) || __builtin_sub_overflow(now, span, &cutoff))
    return std::numeric_limits<std::int64_t>::min();
  return cutoff;
}

}  // namespace dorv::store
