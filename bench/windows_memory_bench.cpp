// The real program under a display (run under xvfb-run): proportional set size of the program and
// of every process it started, with the main window alone and with main, listen, input and
// context open. Every window's web view is related to the first, so one web process serves all.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "gui/gui_driver.hpp"
#include "support/test_support.hpp"

namespace {

using namespace dorv::gui;

// "Pss:" of /proc/<pid>/smaps_rollup in KiB, 0 when the process is gone.
long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  return 0;
}

std::vector<pid_t> descendants_of(pid_t parent) {
  std::vector<pid_t> out;
  for (pid_t child : children_of(parent)) {
    out.push_back(child);
    for (pid_t grandchild : descendants_of(child)) out.push_back(grandchild);
  }
  return out;
}

bool is_web_process(pid_t pid) {
  return read_text("/proc/" + std::to_string(pid) + "/cmdline").find("WebKitWebProcess") != std::string::npos;
}

void measure(benchmark::State& state, const std::vector<std::string>& panels) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  for (auto _ : state) {
    dorv::testing::TempDir dir;
    RunningApp app(DORV_BINARY, dir.path());
    app.request({{"op", "wait_loaded"}, {"window", "main"}});
    for (const auto& label : panels) {
      app.eval("main", "await window.__dorvPage.invoke('open_" + label + "_window', {}); return null;");
      app.request({{"op", "wait_loaded"}, {"window", label}});
    }
    long total = pss_kib(app.pid()), web = 0;
    int web_processes = 0;
    for (pid_t pid : descendants_of(app.pid())) {
      long pss = pss_kib(pid);
      total += pss;
      if (is_web_process(pid)) web += pss, ++web_processes;
    }
    state.counters["total_pss_mib"] = total / 1024.0;
    state.counters["program_pss_mib"] = pss_kib(app.pid()) / 1024.0;
    state.counters["web_pss_mib"] = web / 1024.0;
    state.counters["web_processes"] = web_processes;
  }
}

void BM_MainAlone(benchmark::State& state) { measure(state, {}); }
void BM_MainListenInputContext(benchmark::State& state) { measure(state, {"listen", "input", "context"}); }
BENCHMARK(BM_MainAlone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MainListenInputContext)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
