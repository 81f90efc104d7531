#include "core/startup_trace.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace dorv::startup_trace {

bool enabled() {
  static const bool on = [] {
    const char* v = std::getenv(kVariable);
    return v && *v;
  }();
  return on;
}

void mark(std::string_view name) {
  if (!enabled()) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  int n = std::snprintf(line, sizeof line, "dorv-startup %.*s %lld\n", static_cast<int>(name.size()), name.data(),
                        static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
  // One write, so lines from different threads never interleave; a trace line lost is only a trace.
  if (n > 0) (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
}

}  // namespace dorv::startup_trace
