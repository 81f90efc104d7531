#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "service/screen_image.hpp"

namespace dorv::service {
namespace {

// Lanczos3 straight from its definition, in double precision: for each output position the
// input pixels within the (widened) radius, weights normalised over those inside the picture,
// rows first; each pass rounds to bytes, as the picture between the passes is stored as bytes.
double lanczos3(double x) {
  if (x == 0) return 1;
  if (std::abs(x) >= 3) return 0;
  const double a = std::numbers::pi * x, b = a / 3;
  return std::sin(a) / a * std::sin(b) / b;
}

std::vector<std::vector<std::pair<std::uint32_t, double>>> windows(std::uint32_t in, std::uint32_t out) {
  const double scale = double(in) / out, widen = std::max(scale, 1.0);
  std::vector<std::vector<std::pair<std::uint32_t, double>>> all(out);
  for (std::uint32_t i = 0; i < out; ++i) {
    const double center = (i + 0.5) * scale;
    double sum = 0;
    for (std::uint32_t j = 0; j < in; ++j) {
      const double w = lanczos3((j + 0.5 - center) / widen);
      if (w != 0) all[i].push_back({j, w}), sum += w;
    }
    for (auto& [j, w] : all[i]) w /= sum;
  }
  return all;
}

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

ShotImage reference(const ShotImage& in, ImageSize size) {
  ShotImage wide{size.width, in.height, std::vector<std::uint8_t>(std::size_t{size.width} * in.height * 4)};
  const auto across = windows(in.width, size.width);
  for (std::uint32_t y = 0; y < in.height; ++y)
    for (std::uint32_t x = 0; x < size.width; ++x)
      for (int c = 0; c < 4; ++c) {
        double v = 0;
        for (auto [j, w] : across[x]) v += w * in.pixels[(std::size_t{y} * in.width + j) * 4 + c];
        wide.pixels[(std::size_t{y} * size.width + x) * 4 + c] = size.width == in.width ? in.pixels[(std::size_t{y} * in.width + x) * 4 + c] : to_byte(v);
      }
  ShotImage out{size.width, size.height, std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4)};
  const auto down = windows(in.height, size.height);
  for (std::uint32_t y = 0; y < size.height; ++y)
    for (std::uint32_t x = 0; x < size.width; ++x)
      for (int c = 0; c < 4; ++c) {
        double v = 0;
        for (auto [j, w] : down[y]) v += w * wide.pixels[(std::size_t{j} * size.width + x) * 4 + c];
        out.pixels[(std::size_t{y} * size.width + x) * 4 + c] = size.height == in.height ? wide.pixels[(std::size_t{y} * size.width + x) * 4 + c] : to_byte(v);
      }
  return out;
}

// Noise with hard edges: the worst case for ringing and for clamping between the passes.
ShotImage noise(std::uint32_t w, std::uint32_t h) {
  ShotImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  std::uint32_t seed = 7;
  for (auto& b : img.pixels) {
    seed = seed * 1664525u + 1013904223u;
    b = (seed >> 24) & 1 ? 255 : static_cast<std::uint8_t>(seed >> 16);
  }
  return img;
}

TEST(ResampleLanczos3, MatchesTheFilterDefinitionAtEdgeSizes) {
  struct Case {
    std::uint32_t w, h, to_w, to_h;
  };
  const std::vector<Case> cases = {
      {192, 108, 140, 79},  // the usual reduction, one tenth of a full HD screen
      {97, 61, 40, 23},     // odd sizes
      {1, 1, 1, 1},         {1, 1, 3, 2},   // one pixel, kept and enlarged
      {10, 1, 3, 1},        {1, 10, 1, 3},  // a single row, a single column
      {5, 5, 1, 1},         {7, 5, 16, 11},  // all to one pixel; enlarged
      {300, 4, 7, 4},       {6, 300, 6, 31},  // one axis kept
      {33, 17, 32, 16},     // barely reduced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " to " << c.to_w << "x" << c.to_h);
    const ShotImage in = noise(c.w, c.h);
    auto got = resample_lanczos3(in, {c.to_w, c.to_h});
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->width, c.to_w);
    ASSERT_EQ(got->height, c.to_h);
    const ShotImage want = reference(in, {c.to_w, c.to_h});
    ASSERT_EQ(got->pixels.size(), want.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < want.pixels.size(); ++i)
      worst = std::max(worst, std::abs(int(got->pixels[i]) - int(want.pixels[i])));
    EXPECT_LE(worst, 2);
  }
}

TEST(ResampleLanczos3, FlatAreasStayExactlyFlat) {
  ShotImage flat{131, 77, {}};
  for (std::size_t i = 0; i < std::size_t{131} * 77; ++i) flat.pixels.insert(flat.pixels.end(), {17, 128, 250, 0});
  for (ImageSize size : {ImageSize{64, 40}, ImageSize{131, 20}, ImageSize{200, 100}, ImageSize{1, 1}}) {
    auto out = resample_lanczos3(flat, size);
    ASSERT_TRUE(out);
    for (std::size_t i = 0; i < out->pixels.size(); i += 4) {
      ASSERT_EQ(out->pixels[i], 17);
      ASSERT_EQ(out->pixels[i + 1], 128);
      ASSERT_EQ(out->pixels[i + 2], 250);
      ASSERT_EQ(out->pixels[i + 3], 0);
    }
  }
}

TEST(ResampleLanczos3, RefusesEmptyOrInconsistentImages) {
  EXPECT_FALSE(resample_lanczos3(ShotImage{0, 0, {}}, {1, 1}));
  EXPECT_FALSE(resample_lanczos3(noise(4, 4), {0, 3}));
  EXPECT_FALSE(resample_lanczos3(ShotImage{4, 4, std::vector<std::uint8_t>(10)}, {2, 2}));
}

}  // namespace
}  // namespace dorv::service
