#pragma once
// Start-up milestones for the start-up benchmark: with DORV_STARTUP_TRACE set, each mark writes one
// line "dorv-startup <name> <CLOCK_MONOTONIC nanoseconds>" to standard error; without it, nothing.
#include <string_view>

namespace dorv::startup_trace {

inline constexpr const char* kVariable = "DORV_STARTUP_TRACE";

bool enabled();
void mark(std::string_view name);

}  // namespace dorv::startup_trace
