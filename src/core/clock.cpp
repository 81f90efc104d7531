/*
 * Gives the time in whole milliseconds since the Unix epoch, from a replaceable source or, when
 * none is set, the system clock.
 */
#include "core/clock.hpp"

#include <mutex>

namespace dorv::clock {
namespace {
std::mutex g_mutex;
Source g_source;
}  // namespace

void set_source(Source source) {
  std::lock_guard lock(g_mutex);
  g_source = std::move(source);
}

Result<std::int64_t> now_ms() {
  std::chrono::system_clock::time_point now;
  {
    // The source runs under this lock, so it must not call now_ms or set_source itself.
    std::lock_guard lock(g_mutex);
    now = g_source ? g_source() : std::chrono::system_clock::now();
  }
  auto since = now.time_since_epoch();
  if (since < std::chrono::system_clock::duration::zero()) return fail(kBeforeEpoch);
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return secs.count() * 1000 + nanos.count() / 1'000'000;
}

}  // namespace dorv::clock
