#pragma once
// Turning a screenshot into the picture a vision question carries: packed pixels, reduced to fit
// 1400 x 900 with a Lanczos3 filter, JPEG at quality 85, as a data URL.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/display_source.hpp"

namespace dorv::service {

// Pixels stay in the display's byte order (blue, green, red, unused) from capture to encoder:
// the resampler treats the four bytes alike and libjpeg reads the order directly, so no pass swaps
// channels.
struct ShotImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

inline constexpr std::uint32_t kMaxShotWidth = 1400;
inline constexpr std::uint32_t kMaxShotHeight = 900;
inline constexpr int kShotJpegQuality = 85;
inline constexpr const char* kBufferTooSmall = "Buffer is too small for the image dimensions";

// The rows of the capture without their padding; fails when they do not fill the image.
Result<ShotImage> pack_capture(platform::RawCapture raw);

// The size that fits within 1400 x 900 without enlarging; never a side of 0.
ImageSize fitted_size(std::uint32_t width, std::uint32_t height);

// Lanczos3 resampling (radius 3, widened by the reduction factor), rows then columns; an axis that
// keeps its size is left alone.
Result<ShotImage> resample_lanczos3(const ShotImage& image, ImageSize size);

// Baseline JPEG, no chroma subsampling, the alpha channel dropped. Encoder failures come back as
// the encoder's own message.
Result<std::vector<std::uint8_t>> encode_jpeg(const ShotImage& image, int quality);

std::string jpeg_data_url(const std::vector<std::uint8_t>& jpeg);

// The whole road from a capture to the data URL.
Result<std::string> screenshot_data_url(platform::RawCapture raw);

}  // namespace dorv::service
