#pragma once
// The displays of the desktop and their pixels, for screenshots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.hpp"

namespace dorv::platform {

struct DisplayInfo {
  std::uint32_t id = 0;
  bool is_main = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Pixels as the display hands them over: rows of `bytes_per_row` bytes, each pixel four bytes in
// blue, green, red, alpha order. `data` may hold fewer rows than `height` when the source fell short.
struct RawCapture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t bytes_per_row = 0;
  std::vector<std::uint8_t> data;
};

// One connection to the display server, used by one capture job and dropped after it.
class DisplayConnection {
 public:
  virtual ~DisplayConnection() = default;
  virtual Result<std::vector<DisplayInfo>> list_displays() = 0;
  // Fails when nothing could be copied.
  virtual Result<RawCapture> capture(const DisplayInfo& display) = 0;
};

class DisplaySource {
 public:
  virtual ~DisplaySource() = default;
  // Blocking; fails with the display server's own description.
  virtual Result<std::unique_ptr<DisplayConnection>> connect() = 0;
};

}  // namespace dorv::platform
