// The real program under a display (run under xvfb-run): time from process start to the main
// page's load event, and resident memory of the back end and its web processes at idle.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gui/gui_driver.hpp"
#include "support/test_support.hpp"

namespace {

using namespace dorv::gui;

bool have_display(benchmark::State& state) {
  if (std::getenv("DISPLAY")) return true;
  state.SkipWithError("needs a display: run under xvfb-run");
  return false;
}

void BM_StartToMainPageLoad(benchmark::State& state) {
  if (!have_display(state)) return;
  double shell_ms = 0;
  for (auto _ : state) {
    dorv::testing::TempDir dir;
    auto start = std::chrono::steady_clock::now();
    RunningApp app(DORV_BINARY, dir.path());
    auto loaded = app.request({{"op", "wait_loaded"}, {"window", "main"}});
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    shell_ms += loaded["sinceShellStartMs"].get<double>();
  }
  state.counters["shell_start_to_load_ms"] = benchmark::Counter(shell_ms / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StartToMainPageLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IdleResidentMemory(benchmark::State& state) {
  if (!have_display(state)) return;
  for (auto _ : state) {
    dorv::testing::TempDir dir;
    RunningApp app(DORV_BINARY, dir.path());
    app.request({{"op", "wait_loaded"}, {"window", "main"}});
    std::this_thread::sleep_for(std::chrono::seconds(3));  // let start-up work settle
    // Resident in all, and the private (anonymous) part that shared libraries do not blur.
    long web = 0, web_anon = 0;
    int processes = 0;
    for (pid_t child : children_of(app.pid())) {
      web += status_kib(child);
      web_anon += status_kib(child, "RssAnon");
      ++processes;
    }
    state.counters["backend_rss_mib"] = status_kib(app.pid()) / 1024.0;
    state.counters["backend_anon_mib"] = status_kib(app.pid(), "RssAnon") / 1024.0;
    state.counters["web_rss_mib"] = web / 1024.0;
    state.counters["web_anon_mib"] = web_anon / 1024.0;
    state.counters["web_processes"] = processes;
  }
}
BENCHMARK(BM_IdleResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
