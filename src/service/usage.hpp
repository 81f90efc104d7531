#pragma once
// Usage reports to the web service. Background work: outcomes go to the log only.
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "core/runtime.hpp"

namespace dorv::service {

// One unit of use after a chat stream; logs a failure under app_lib::usage.
Task<void> finalize_usage(std::string token, std::string tier, std::string feature, std::int64_t tokens_used);
// The live session's cumulative token count against its reservation.
Task<Status> report_realtime_usage(std::string token, std::string reservation_id, std::uint64_t total_tokens);
// report_realtime_usage with its outcome logged under app_lib::realtime.
Task<void> realtime_usage_task(std::string token, std::string reservation_id, std::uint64_t total_tokens);

}  // namespace dorv::service
