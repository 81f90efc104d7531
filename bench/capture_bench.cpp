// Screenshot cost at 1920x1080: the X capture, the Lanczos3 reduction to 1400x788 and the JPEG
// data URL. The X benchmark needs a display of that size, e.g.
//   xvfb-run -s "-screen 0 1920x1080x24" build/bench/capture_bench
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/linux/x11_display_source.hpp"
#include "service/screen_capture.hpp"
#include "service/screen_image.hpp"

namespace {

using namespace dorv;

// Flat areas with text-like detail, like most screens.
platform::RawCapture desktop_like(std::uint32_t w, std::uint32_t h) {
  platform::RawCapture raw{w, h, std::size_t{w} * 4, {}};
  raw.data.resize(raw.bytes_per_row * h);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &raw.data[y * raw.bytes_per_row + x * 4];
      std::uint8_t base = static_cast<std::uint8_t>(200 + (x * 40 / w));
      seed = seed * 1103515245 + 12345;
      const bool ink = (y % 24) < 14 && (x % 640) < 560 && ((seed >> 16) & 3) == 0;
      p[0] = ink ? 30 : base;
      p[1] = ink ? 30 : static_cast<std::uint8_t>(base - 10);
      p[2] = ink ? 40 : static_cast<std::uint8_t>(180 + (y * 60 / h));
      p[3] = 255;
    }
  return raw;
}

// Each capture hands over a buffer of its own: the copies are made outside the timing.
void BM_Pack(benchmark::State& state) {
  const auto raw = desktop_like(1920, 1080);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = raw;
    state.ResumeTiming();
    benchmark::DoNotOptimize(service::pack_capture(std::move(copy)));
  }
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);

void BM_ResampleLanczos3(benchmark::State& state) {
  const auto image = *service::pack_capture(desktop_like(1920, 1080));
  for (auto _ : state) benchmark::DoNotOptimize(service::resample_lanczos3(image, {1400, 788}));
}
BENCHMARK(BM_ResampleLanczos3)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg(benchmark::State& state) {
  const auto image = *service::resample_lanczos3(*service::pack_capture(desktop_like(1920, 1080)), {1400, 788});
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = service::encode_jpeg(image, service::kShotJpegQuality);
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);

void BM_ScaleEncodeDataUrl(benchmark::State& state) {
  const auto raw = desktop_like(1920, 1080);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = raw;
    state.ResumeTiming();
    benchmark::DoNotOptimize(service::screenshot_data_url(std::move(copy)));
  }
}
BENCHMARK(BM_ScaleEncodeDataUrl)->Unit(benchmark::kMillisecond);

// The X side alone: a connection, the monitor list and the pixels of the whole screen.
void BM_X11CaptureOnly(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  platform::linux_impl::X11DisplaySource source;
  for (auto _ : state) {
    auto connection = source.connect();
    auto displays = connection ? (*connection)->list_displays() : fail(connection.error());
    if (!displays || displays->empty()) {
      state.SkipWithError("no display to capture");
      return;
    }
    benchmark::DoNotOptimize((*connection)->capture(displays->front()));
  }
}
BENCHMARK(BM_X11CaptureOnly)->Unit(benchmark::kMillisecond);

void BM_X11CaptureScaleEncode(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  platform::linux_impl::X11DisplaySource source;
  for (auto _ : state) {
    auto url = service::capture_main_display(source);
    if (!url) {
      state.SkipWithError(url.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_X11CaptureScaleEncode)->Unit(benchmark::kMillisecond);

}  // namespace
