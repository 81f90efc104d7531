#pragma once
// The first-page picture of a PDF: its geometry and its form as a data URL.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv::store {

inline constexpr int kThumbnailWidth = 240;
// A page far taller than wide keeps only its top, four widths high, so a strip of a page cannot
// make a picture of hundreds of megabytes.
inline constexpr int kThumbnailMaxHeight = 4 * kThumbnailWidth;

struct ThumbnailGeometry {
  int width = 0;
  int height = 0;
  double scale = 0;  // pixels per point
};

// The picture of a page of the given size in points: 240 pixels wide, the height in proportion
// (rounded half away from zero, at most kThumbnailMaxHeight). None for a page without a usable
// size (zero, negative, not finite, or so wide that the picture would have no row).
std::optional<ThumbnailGeometry> thumbnail_geometry(double page_width, double page_height);

// "data:image/png;base64," and the bytes in standard padded base64; none for none.
std::optional<std::string> thumbnail_data_url(const std::optional<std::vector<std::uint8_t>>& png);

}  // namespace dorv::store
