#include "app/updater_progress.hpp"

namespace dorv::app::updater {

std::uint32_t progress_percent(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return 0;
  double percent = (static_cast<double>(received) / static_cast<double>(*total)) * 100.0;
  if (!(percent < 100.0)) return 100;  // also converts safely: a double past the range is undefined
  return static_cast<std::uint32_t>(percent);
}

}  // namespace dorv::app::updater
