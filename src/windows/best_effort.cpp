/*
 * Logs a failed status as a warning and lets success pass silently.
 */
#include "windows/best_effort.hpp"

#include "core/log.hpp"

namespace dorv::windows {

void log_if_failed(const Status& status, std::string_view what) {
  if (!status) log::warn("app_lib::windows", "{} failed: {}", what, status.error());
}

}  // namespace dorv::windows
