// Screenshot cost at 1920x1080: the X capture (GetImage and shared memory), the Lanczos3
// reduction to 1400x788 next to Pillow's Image.resize(LANCZOS) on the same frame, and the JPEG
// data URL. The X benchmarks need a display of that size, e.g.
//   xvfb-run -s "-screen 0 1920x1080x24" build-release/bench/capture_bench
// and the Pillow comparison needs Debian's python3 with python3-pil (another one through PYTHON).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Pillow's resize timed by a python3 child on the very frame we resample; it writes its last
// result so that the two outputs can be compared too.
constexpr const char* kPillowScript = R"(
import sys, time
from PIL import Image
path, out, w, h, ow, oh, runs = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:8])
data = open(path, 'rb').read()
# Our frame is blue, green, red, pad. As RGB, Pillow's quickest road: its RGBA resize would also
# premultiply the alpha.
img = Image.frombuffer('RGB', (w, h), data, 'raw', 'BGRX', 0, 1)
img.load()
times = []
for _ in range(runs):
    t = time.perf_counter()
    small = img.resize((ow, oh), Image.LANCZOS)
    times.append(time.perf_counter() - t)
times.sort()
open(out, 'wb').write(small.tobytes('raw', 'BGRX'))
print(times[len(times) // 2] * 1000)
)";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median times of ours and of Pillow, in alternating rounds so that both see the same load.
void BM_ResampleVersusPillow(benchmark::State& state) {
  namespace fs = std::filesystem;
  constexpr int kRuns = 15, kRounds = 3;
  const auto image = *service::pack_capture(desktop_like(1920, 1080));
  const fs::path dir = fs::temp_directory_path() / ("dorv-resample-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path frame = dir / "frame.bgra", script = dir / "pillow.py", theirs = dir / "pillow.bgra";
  std::ofstream(frame, std::ios::binary).write(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
  std::ofstream(script) << kPillowScript;

  std::vector<double> ours_ms, pillow_ms;
  service::ShotImage small;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const char* python = std::getenv("PYTHON") ? std::getenv("PYTHON") : "/usr/bin/python3";
      const std::string command = std::string(python) + " '" + script.string() + "' '" + frame.string() + "' '" + theirs.string() +
                                  "' 1920 1080 1400 788 " + std::to_string(kRuns);
      FILE* child = ::popen(command.c_str(), "r");
      double ms = -1;
      if (!child || std::fscanf(child, "%lf", &ms) != 1) ms = -1;
      if (child) ::pclose(child);
      if (ms < 0) {
        state.SkipWithError("python3 with PIL is not available");
        fs::remove_all(dir);
        return;
      }
      pillow_ms.push_back(ms);
      std::vector<double> times;
      for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        small = *service::resample_lanczos3(image, {1400, 788});
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      ours_ms.push_back(median(times));
    }
  }
  std::ifstream in(theirs, std::ios::binary);
  std::vector<char> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int max_diff = -1;
  if (reference.size() == small.pixels.size()) {
    max_diff = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
      if (i % 4 != 3)
        max_diff = std::max(max_diff, std::abs(int(std::uint8_t(reference[i])) - int(small.pixels[i])));
  }
  fs::remove_all(dir);
  const double ours = *std::min_element(ours_ms.begin(), ours_ms.end());
  const double pillow = *std::min_element(pillow_ms.begin(), pillow_ms.end());
  state.counters["ours_ms"] = ours;
  state.counters["pillow_ms"] = pillow;
  state.counters["ours_per_pillow"] = ours / pillow;
  state.counters["max_diff_vs_pillow"] = max_diff;
}
BENCHMARK(BM_ResampleVersusPillow)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// Each X benchmark holds a connection for its whole run, as the toolkit does in the program:
// without one the server resets whenever its last client leaves, which costs more than a capture.
std::unique_ptr<platform::DisplayConnection> hold_server() {
  auto connection = platform::linux_impl::X11DisplaySource().connect();
  return connection ? std::move(*connection) : nullptr;
}

// A connection, the monitor list and the pixels of the whole screen; empty when one failed.
std::string capture_once(platform::linux_impl::X11DisplaySource& source) {
  auto connection = source.connect();
  if (!connection) return connection.error();
  auto displays = (*connection)->list_displays();
  if (!displays) return displays.error();
  if (displays->empty()) return "no display";
  auto raw = (*connection)->capture(displays->front());
  if (!raw) return raw.error();
  benchmark::DoNotOptimize(raw->data.data());
  return {};
}

// The X side alone, through GetImage (argument 0) or shared memory (1), all on one thread as on
// one worker of the program; with 2, shared memory with every capture on a thread of its own, as
// the first capture of a worker.
void BM_X11CaptureOnly(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  const auto keeper = hold_server();
  const bool shared = state.range(0) != 0, fresh_thread = state.range(0) == 2;
  platform::linux_impl::X11DisplaySource source(std::nullopt, shared);
  state.SetLabel(!shared ? "XGetImage" : fresh_thread ? "MIT-SHM, new thread each" : "MIT-SHM");
  for (auto _ : state) {
    std::string error;
    if (fresh_thread)
      std::thread([&] { error = capture_once(source); }).join();
    else
      error = capture_once(source);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  using platform::linux_impl::X11CaptureRoute;
  if (shared && source.last_route() != X11CaptureRoute::shared_memory)
    state.SkipWithError("the server did not take the shared memory road");
}
BENCHMARK(BM_X11CaptureOnly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both roads in alternation, for their ratio under the same load.
void BM_X11SharedVersusGetImage(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  const auto keeper = hold_server();
  platform::linux_impl::X11DisplaySource plain(std::nullopt, false), shared(std::nullopt, true);
  auto time_one = [](platform::linux_impl::X11DisplaySource& source) {
    const auto start = std::chrono::steady_clock::now();
    capture_once(source);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> get_image_ms, shared_ms;
  for (auto _ : state) {
    get_image_ms.push_back(time_one(plain));
    shared_ms.push_back(time_one(shared));
  }
  state.counters["xgetimage_ms"] = median(get_image_ms);
  state.counters["mitshm_ms"] = median(shared_ms);
  state.counters["getimage_per_shm"] = median(get_image_ms) / median(shared_ms);
  state.counters["shm_used"] = shared.last_route() == platform::linux_impl::X11CaptureRoute::shared_memory;
}
BENCHMARK(BM_X11SharedVersusGetImage)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_X11CaptureScaleEncode(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  const auto keeper = hold_server();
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
