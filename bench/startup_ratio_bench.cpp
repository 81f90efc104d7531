// Start-up against a reference, under a display (run under xvfb-run): the real program from process
// start to the main bar's first paint, and a minimal GTK program with one WebKitGTK view from process
// start to its load event, started alternately in one run so that a loaded machine weighs on both.
// The programs report their moments on standard error (CLOCK_MONOTONIC, as here). Runs per program:
// DORV_STARTUP_RUNS (9 by default). DORV_STARTUP_COMPARE may name another build of the program,
// started in the same rotation with a fresh data folder (an earlier version, for a before/after).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "gui/gui_driver.hpp"
#include "support/private_daemon.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Marks = std::map<std::string, double>;  // milliseconds since the launcher's spawn call

long long monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::vector<std::string> environment_for(const fs::path& home, bool real) {
  std::vector<std::string> overrides{
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_STATE_HOME=" + (home / "state").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
      // Both programs without a session bus, as in the GUI tests.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
  };
  if (real) {
    overrides.push_back("DORV_STARTUP_TRACE=1");
    // A signed-in user: the token the program takes in place of the key ring's.
    overrides.push_back("DORV_DEV_AUTH_TOKEN=startup-bench-token");
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                [&](const std::string& o) { return o.substr(0, o.find('=')) == name; });
    if (!replaced && name != "DORV_TEST_CONTROL") env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// A data folder as a user who has signed in and seen the tutorial leaves it, before the first start.
void preset_home(const fs::path& home) {
  for (auto d : {"data", "state", "cache", "config", "runtime"}) fs::create_directories(home / d);
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::path data = home / "data" / "com.dorv.app";
  fs::create_directories(data);
  dorv::app::AppSettings settings;
  settings.has_seen_tutorial = true;
  nlohmann::ordered_json file;
  file[dorv::app::kSettingsKey] = dorv::app::settings_to_json(settings);
  std::ofstream(data / dorv::app::kSettingsFile) << file.dump();
}

bool group_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

// Ends the program and every process of its group, and waits until they are all gone: web processes
// still tearing down their windows would weigh on the next program's start.
void end_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  if (!dorv::gui::wait_exit(pid, std::chrono::seconds(5))) {
    ::kill(-pid, SIGKILL);
    dorv::gui::wait_exit(pid, std::chrono::seconds(5));
  }
  for (int i = 0; i < 500 && !group_gone(pid); ++i) {
    if (i == 250) ::kill(-pid, SIGKILL);
    ::usleep(10'000);
  }
}

// Starts `program`, reads its standard error until the line of mark `until`, then ends it.
Marks run_once(const std::string& program, const fs::path& home, bool real, const std::string& until) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  auto env = environment_for(home, real);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // A group of its own, so that its web processes can be waited for with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  long long start = monotonic_ns();
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }

  Marks marks;
  std::string buffer, output;
  bool done = false;
  long long deadline = start + 60'000'000'000LL;
  while (!done && monotonic_ns() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      output += line + "\n";
      std::istringstream words(line);
      std::string tag, name;
      long long at = 0;
      if (!(words >> tag >> name >> at) || tag != "dorv-startup") continue;
      marks.emplace(name, static_cast<double>(at - start) / 1e6);
      if (name == until) done = true;
    }
  }
  ::close(out[0]);
  end_group(pid);
  if (!done) throw std::runtime_error(program + " did not reach " + until + ":\n" + output);
  return marks;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int runs() {
  const char* v = std::getenv("DORV_STARTUP_RUNS");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 9;
}

void BM_StartupAgainstMinimalWebView(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  const std::string real = DORV_BINARY, minimal = DORV_MINIMAL_WEBVIEW;
  const std::string paint = "first-paint:main";
  // A microphone, as a user has: without one the start stops at the permissions step. The
  // programs hear it through the environment the daemon sets.
  dorv::testing::PrivateDaemon microphone;
  if (!microphone.skip_reason.empty()) {
    state.SkipWithError(microphone.skip_reason.c_str());
    return;
  }
  for (auto _ : state) {
    dorv::testing::TempDir existing_home;
    preset_home(existing_home.path());
    // Warm both programs' files into the page cache and give the existing folder its first start.
    {
      dorv::testing::TempDir warm;
      preset_home(warm.path());
      run_once(minimal, warm.path(), false, "loaded");
    }
    run_once(real, existing_home.path(), true, paint);

    const char* compare = std::getenv("DORV_STARTUP_COMPARE");
    const int kinds = compare && *compare ? 4 : 3;
    std::vector<double> minimal_ms, fresh_ms, existing_ms, compare_ms;
    std::map<std::string, std::vector<double>> minimal_marks, fresh_marks, existing_marks;
    int n = runs();
    for (int i = 0; i < n; ++i) {
      // Each run in a different order, so that none of them always follows the same one.
      for (int k = 0; k < kinds; ++k) {
        switch ((i + k) % kinds) {
          case 0: {
            dorv::testing::TempDir home;
            preset_home(home.path());
            auto marks = run_once(minimal, home.path(), false, "loaded");
            minimal_ms.push_back(marks.at("loaded"));
            for (auto& [name, ms] : marks) minimal_marks[name].push_back(ms);
            break;
          }
          case 1: {
            dorv::testing::TempDir home;
            preset_home(home.path());
            auto marks = run_once(real, home.path(), true, paint);
            fresh_ms.push_back(marks.at(paint));
            for (auto& [name, ms] : marks) fresh_marks[name].push_back(ms);
            break;
          }
          case 3: {
            dorv::testing::TempDir home;
            preset_home(home.path());
            compare_ms.push_back(run_once(compare, home.path(), true, paint).at(paint));
            break;
          }
          default: {
            auto marks = run_once(real, existing_home.path(), true, paint);
            existing_ms.push_back(marks.at(paint));
            for (auto& [name, ms] : marks) existing_marks[name].push_back(ms);
          }
        }
      }
    }
    double reference = median(minimal_ms);
    state.SetIterationTime(median(fresh_ms) / 1000.0);
    state.counters["minimal_load_ms"] = reference;
    state.counters["fresh_paint_ms"] = median(fresh_ms);
    state.counters["existing_paint_ms"] = median(existing_ms);
    state.counters["fresh_ratio"] = median(fresh_ms) / reference;
    state.counters["existing_ratio"] = median(existing_ms) / reference;
    if (!compare_ms.empty()) {
      state.counters["compare_fresh_paint_ms"] = median(compare_ms);
      state.counters["compare_fresh_ratio"] = median(compare_ms) / reference;
    }
    // Where the time goes: the median moment of each mark.
    for (auto& [name, values] : minimal_marks) state.counters["minimal@" + name] = median(values);
    for (auto& [name, values] : fresh_marks) state.counters["fresh@" + name] = median(values);
    for (auto& [name, values] : existing_marks) state.counters["existing@" + name] = median(values);
  }
}
BENCHMARK(BM_StartupAgainstMinimalWebView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
