// The real program under a display (run under xvfb-run): proportional set size of the program and
// of every process it started, with the main window alone, with main, listen, input and context
// open, and with the listen rail and the notes window as well. Every window's web view is related to the first, so one web process serves all.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gui/gui_driver.hpp"
#include "support/test_support.hpp"

namespace {

using namespace dorv::gui;

// The program under test; DORV_BINARY in the environment names another build to compare with.
const char* binary() {
  const char* other = std::getenv("DORV_BINARY");
  return other && *other ? other : DORV_BINARY;
}

// A field of /proc/<pid>/smaps_rollup in KiB, 0 when the process is gone.
long rollup_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return 0;
}
long pss_kib(pid_t pid) { return rollup_kib(pid, "Pss:"); }
// Pages of this process alone: unlike PSS, not changed by other programs mapping the same libraries.
long private_kib(pid_t pid) { return rollup_kib(pid, "Private_Clean:") + rollup_kib(pid, "Private_Dirty:"); }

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
    RunningApp app(binary(), dir.path());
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

struct Totals {
  long pss = 0, private_memory = 0;
};
Totals totals(const RunningApp& app) {
  Totals t{pss_kib(app.pid()), private_kib(app.pid())};
  for (pid_t pid : descendants_of(app.pid())) t.pss += pss_kib(pid), t.private_memory += private_kib(pid);
  return t;
}

struct Opened {
  std::string command, label;
};
const std::vector<Opened> kToolPanels = {{"open_listen_window", "listen"}, {"open_input_window", "input"}, {"open_context_window", "context"}};

// Both states in one run of the program: main alone, then with the windows opened, so that what
// other programs on the machine map changes the two figures alike.
void over_main_alone(benchmark::State& state, const std::vector<Opened>& windows) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  double pss_ratio = 0, private_ratio = 0;
  for (auto _ : state) {
    dorv::testing::TempDir dir;
    RunningApp app(binary(), dir.path());
    app.request({{"op", "wait_loaded"}, {"window", "main"}});
    Totals alone = totals(app);
    for (const auto& w : windows) {
      app.eval("main", "await window.__dorvPage.invoke('" + w.command + "', {}); return null;");
      app.request({{"op", "wait_loaded"}, {"window", w.label}});
    }
    Totals opened = totals(app);
    pss_ratio += static_cast<double>(opened.pss) / static_cast<double>(alone.pss);
    private_ratio += static_cast<double>(opened.private_memory) / static_cast<double>(alone.private_memory);
    state.counters["alone_pss_mib"] = alone.pss / 1024.0;
    state.counters["opened_pss_mib"] = opened.pss / 1024.0;
  }
  state.counters["pss_ratio"] = pss_ratio / static_cast<double>(state.iterations());
  state.counters["private_ratio"] = private_ratio / static_cast<double>(state.iterations());
}

void BM_FourWindowsOverMainAlone(benchmark::State& state) { over_main_alone(state, kToolPanels); }
// The windows of an interview and its notes: the notes window puts the tool panels away, which
// stay built.
void BM_SixWindowsOverMainAlone(benchmark::State& state) {
  auto windows = kToolPanels;
  windows.push_back({"open_listen_rail_window", "listenrail"});
  windows.push_back({"open_notes_window", "notes"});
  over_main_alone(state, windows);
}

void BM_MainAlone(benchmark::State& state) { measure(state, {}); }
void BM_MainListenInputContext(benchmark::State& state) { measure(state, {"listen", "input", "context"}); }
BENCHMARK(BM_MainAlone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MainListenInputContext)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FourWindowsOverMainAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SixWindowsOverMainAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
