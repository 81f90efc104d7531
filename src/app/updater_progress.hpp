#pragma once
// The download's share received so far, as "update:progress" reports it.
#include <cstdint>
#include <optional>

namespace dorv::app::updater {

// (received ÷ total) × 100 in that order, truncated; 0 when no total was announced or the total is
// zero, and never more than 100 when a server sends more than it announced.
std::uint32_t progress_percent(std::uint64_t received, std::optional<std::uint64_t> total);

class DownloadProgress {
 public:
  // Adds one received piece and answers the percent to report for it.
  std::uint32_t add(std::uint64_t piece, std::optional<std::uint64_t> total) {
    received_ += piece;
    return progress_percent(received_, total);
  }
  std::uint64_t received() const { return received_; }

 private:
  std::uint64_t received_ = 0;
};

}  // namespace dorv::app::updater
