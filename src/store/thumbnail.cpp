/*
 * Scales a page to the fixed thumbnail width and wraps finished PNG bytes as a data URL.
 */
#include "store/thumbnail.hpp"

#include <cmath>

#include "core/encoding.hpp"

namespace dorv::store {

std::optional<ThumbnailGeometry> thumbnail_geometry(double page_width, double page_height) {
  if (!std::isfinite(page_width) || !std::isfinite(page_height) || page_width <= 0 || page_height <= 0)
    return std::nullopt;
  // Single precision, as the picture's size has always been worked out.
  float scale = static_cast<float>(kThumbnailWidth) / static_cast<float>(page_width);
  // A finite double can still leave the float range: a width of 1e300 gives a scale of 0.
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  // A 612 by 792 page has a scale of about 0.392, so 310.6 rounds to 311 rows.
  float height = std::round(static_cast<float>(page_height) * scale);
  if (!(height >= 1)) return std::nullopt;
  ThumbnailGeometry geometry;
  geometry.width = kThumbnailWidth;
  geometry.height = height > kThumbnailMaxHeight ? kThumbnailMaxHeight : static_cast<int>(height);
  geometry.scale = scale;
  return geometry;
}

std::optional<std::string> thumbnail_data_url(const std::optional<std::vector<std::uint8_t>>& png) {
  if (!png) return std::nullopt;
  return "data:image/png;base64," + base64_encode(*png);
}

}  // namespace dorv::store
