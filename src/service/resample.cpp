// Separable Lanczos3 resampling of 4-byte pixels: the rows first, then the columns, each pass
// reading its taps from a table worked out once per axis. Weights are 16-bit fixed point so that
// two taps go through one multiply-add of SSE2.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "service/screen_image.hpp"

namespace dorv::service {
namespace {

constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
constexpr std::int32_t kRounding = 1 << (kWeightBits - 1);
constexpr double kRadius = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return (x > -kRadius && x < kRadius) ? sinc(x) * sinc(x / kRadius) : 0.0; }

// For each output position along one axis: the first input tap and the weights of its taps,
// stored in pairs (low half the even tap, high half the odd one; an odd count ends in a 0 weight).
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> pairs;  // `stride` pairs per output position
  std::uint32_t stride = 0;
};

Taps make_taps(std::uint32_t in_size, std::uint32_t out_size) {
  const double scale = double(in_size) / out_size;
  // A reduction widens the kernel so that every input pixel contributes.
  const double filter_scale = std::max(scale, 1.0);
  const double support = kRadius * filter_scale;
  const auto max_taps = static_cast<std::uint32_t>(std::ceil(support) * 2 + 1);

  Taps taps;
  taps.stride = (max_taps + 1) / 2;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.pairs.assign(std::size_t{out_size} * taps.stride, 0);
  std::vector<double> weights(max_taps);
  std::vector<std::int32_t> fixed(max_taps + 1);
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const double center = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(std::floor(center - support + 0.5), 0.0));
    const auto hi = std::min(static_cast<std::int64_t>(std::floor(center + support + 0.5)), std::int64_t{in_size});
    std::uint32_t n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hi - lo, 1, max_taps));
    const auto first = static_cast<std::uint32_t>(std::min<std::int64_t>(lo, in_size - n));
    double sum = 0;
    for (std::uint32_t k = 0; k < n; ++k) sum += weights[k] = lanczos3((first + k + 0.5 - center) / filter_scale);
    if (sum == 0.0) {
      // Cannot happen for a window around the centre; keep the nearest pixel if it ever does.
      std::fill(weights.begin(), weights.begin() + n, 0.0);
      weights[std::min<std::uint32_t>(static_cast<std::uint32_t>(center) - first, n - 1)] = sum = 1.0;
    }
    // Rounded weights that add up to exactly one, so a flat area stays flat: the rounding
    // remainder goes to the largest weight.
    std::int32_t total = 0;
    std::uint32_t largest = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      fixed[k] = static_cast<std::int32_t>(std::lround(weights[k] / sum * kWeightOne));
      total += fixed[k];
      if (fixed[k] > fixed[largest]) largest = k;
    }
    fixed[largest] += kWeightOne - total;
    fixed[n] = 0;
    taps.first[i] = first;
    taps.count[i] = n;
    std::uint32_t* pair = &taps.pairs[std::size_t{i} * taps.stride];
    for (std::uint32_t k = 0; k < n; k += 2)
      pair[k / 2] = (std::uint32_t(fixed[k]) & 0xffff) | (std::uint32_t(fixed[k + 1]) << 16);
  }
  return taps;
}

std::uint8_t clamp_byte(std::int32_t v) {
  v >>= kWeightBits;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::int32_t low_weight(std::uint32_t pair) { return std::int16_t(pair & 0xffff); }
std::int32_t high_weight(std::uint32_t pair) { return std::int16_t(pair >> 16); }

// Rows: every output pixel of a row from the input pixels of the same row.
void resample_rows(const ShotImage& src, ShotImage& dst, const Taps& taps) {
  const std::size_t in_stride = std::size_t{src.width} * 4, out_stride = std::size_t{dst.width} * 4;
  for (std::uint32_t y = 0; y < src.height; ++y) {
    const std::uint8_t* row = src.pixels.data() + y * in_stride;
    std::uint8_t* out = dst.pixels.data() + y * out_stride;
    for (std::uint32_t x = 0; x < dst.width; ++x, out += 4) {
      const std::uint8_t* p = row + std::size_t{taps.first[x]} * 4;
      const std::uint32_t* pair = &taps.pairs[std::size_t{x} * taps.stride];
      const std::uint32_t n = taps.count[x];
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128();
      __m128i acc = _mm_set1_epi32(kRounding);
      std::uint32_t k = 0;
      for (; k + 1 < n; k += 2, p += 8) {
        // Two pixels, bytes interleaved so that one multiply-add weighs each channel of both.
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i mixed = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), zero);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(mixed, _mm_set1_epi32(int(pair[k / 2]))));
      }
      if (k < n) {
        std::int32_t last;
        std::memcpy(&last, p, 4);
        const __m128i one = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(last), zero), zero);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(one, _mm_set1_epi32(int(pair[k / 2]))));
      }
      acc = _mm_srai_epi32(acc, kWeightBits);
      acc = _mm_packus_epi16(_mm_packs_epi32(acc, acc), zero);
      const std::int32_t bytes = _mm_cvtsi128_si32(acc);
      std::memcpy(out, &bytes, 4);
#else
      std::int32_t acc[4] = {kRounding, kRounding, kRounding, kRounding};
      for (std::uint32_t k = 0; k < n; ++k, p += 4) {
        const std::uint32_t w = pair[k / 2];
        const std::int32_t weight = k % 2 ? high_weight(w) : low_weight(w);
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * weight;
      }
      for (int c = 0; c < 4; ++c) out[c] = clamp_byte(acc[c]);
#endif
    }
  }
}

// Columns: each output row from the input rows of its window, sixteen bytes at a time.
void resample_columns(const ShotImage& src, ShotImage& dst, const Taps& taps) {
  const std::size_t stride = std::size_t{src.width} * 4;
  for (std::uint32_t y = 0; y < dst.height; ++y) {
    const std::uint8_t* first = src.pixels.data() + std::size_t{taps.first[y]} * stride;
    const std::uint32_t* pair = &taps.pairs[std::size_t{y} * taps.stride];
    const std::uint32_t n = taps.count[y];
    std::uint8_t* out = dst.pixels.data() + std::size_t{y} * stride;
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= stride; x += 16) {
      __m128i acc0 = _mm_set1_epi32(kRounding), acc1 = acc0, acc2 = acc0, acc3 = acc0;
      const std::uint8_t* p = first + x;
      for (std::uint32_t k = 0; k < n; k += 2, p += 2 * stride) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b =
            k + 1 < n ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)) : zero;
        const __m128i w = _mm_set1_epi32(int(pair[k / 2]));
        const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
        acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
        acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
      }
      const __m128i low = _mm_packs_epi32(_mm_srai_epi32(acc0, kWeightBits), _mm_srai_epi32(acc1, kWeightBits));
      const __m128i high = _mm_packs_epi32(_mm_srai_epi32(acc2, kWeightBits), _mm_srai_epi32(acc3, kWeightBits));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < stride; ++x) {
      std::int32_t acc = kRounding;
      const std::uint8_t* p = first + x;
      for (std::uint32_t k = 0; k < n; ++k, p += stride) {
        const std::uint32_t w = pair[k / 2];
        acc += *p * (k % 2 ? high_weight(w) : low_weight(w));
      }
      out[x] = clamp_byte(acc);
    }
  }
}

ShotImage blank(std::uint32_t width, std::uint32_t height) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
}

}  // namespace

Result<ShotImage> resample_lanczos3(const ShotImage& image, ImageSize size) {
  if (size.width == 0 || size.height == 0 || image.width == 0 || image.height == 0)
    return fail("cannot resample an empty image");
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return fail("image buffer does not match its size");
  // An axis that keeps its size is not filtered at all.
  ShotImage wide;
  const ShotImage* rows = &image;
  if (size.width != image.width) {
    wide = blank(size.width, image.height);
    resample_rows(image, wide, make_taps(image.width, size.width));
    rows = &wide;
  }
  if (size.height == image.height) return rows == &image ? image : std::move(wide);
  ShotImage out = blank(size.width, size.height);
  resample_columns(*rows, out, make_taps(image.height, size.height));
  return out;
}

}  // namespace dorv::service
