#pragma once
// A private X display with a window manager, and the X tools the GUI tests drive it with.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/gui_driver.hpp"

namespace dorv::gui {

// Runs a program with `out_fd` (when >= 0) as its standard output or as descriptor 3.
inline pid_t start(const std::vector<std::string>& argv, int out_fd, int as_fd, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (as_fd != 1) posix_spawn_file_actions_adddup2(&actions, 2, 1);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, as_fd);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Reads from the pipe until a line equal to `ready` (or, when empty, any first line) arrives.
inline std::string read_line(int fd, const std::string& ready) {
  std::string buffer;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c != '\n') {
      buffer += c;
      continue;
    }
    if (ready.empty() || buffer == ready) return buffer;
    buffer.clear();
  }
  throw std::runtime_error("the helper ended before it was ready");
}

// A private X display of the given size with openbox running on it; tall enough for the bar and
// its panel below, as the window manager keeps windows that the program moves on the screen.
class Desktop {
 public:
  Desktop(const fs::path& dir, const std::string& screen) {
    int display_pipe[2], wm_pipe[2];
    if (::pipe(display_pipe) != 0 || ::pipe(wm_pipe) != 0) throw std::runtime_error("pipe");
    // Xvfb writes its display number to descriptor 3 once it accepts clients.
    // No key repeat: on a loaded machine a key typed by xdotool can be held long enough to repeat,
    // and the repeat lands wherever the focus went meanwhile.
    xvfb_ = start({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-r"}, display_pipe[1], 3,
                  dir / "xvfb.log");
    ::close(display_pipe[1]);
    display_ = ":" + read_line(display_pipe[0], "");
    ::close(display_pipe[0]);
    ::setenv("DISPLAY", display_.c_str(), 1);
    // openbox runs its start-up command once it manages the screen.
    wm_ = start({"openbox", "--sm-disable", "--startup", "echo openbox-ready"}, wm_pipe[1], 1, dir / "openbox.log");
    ::close(wm_pipe[1]);
    read_line(wm_pipe[0], "openbox-ready");
    ::close(wm_pipe[0]);
  }
  ~Desktop() {
    for (pid_t pid : {wm_, xvfb_}) {
      ::kill(pid, SIGTERM);
      if (!wait_exit(pid, std::chrono::seconds(5))) ::kill(pid, SIGKILL), wait_exit(pid, std::chrono::seconds(5));
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t xvfb_ = -1, wm_ = -1;
  std::string display_;
};

// A command's standard output.
inline std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[512];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, p)) out.append(chunk, n);
    ::pclose(p);
  }
  return out;
}

inline void xdotool(const std::string& args) {
  if (std::system(("xdotool " + args).c_str()) != 0) throw std::runtime_error("xdotool " + args + " failed");
}

// Where the window's page starts on the screen, as X has it: a window with a title bar has its
// page below and beside its own position, which is that of its frame.
inline std::pair<int, int> page_origin(const json& window) {
  if (!window.contains("xid")) return {window["position"]["x"].get<int>(), window["position"]["y"].get<int>()};
  std::string info = output_of("xwininfo -id " + std::to_string(window["xid"].get<long>()) + " 2>/dev/null");
  auto read = [&](const std::string& label) -> std::optional<int> {
    auto at = info.find(label);
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(info.c_str() + at + label.size());
  };
  auto x = read("Absolute upper-left X:"), y = read("Absolute upper-left Y:");
  if (x && y) return {*x, *y};
  return {window["position"]["x"].get<int>(), window["position"]["y"].get<int>()};
}

// A browser for the program in `home` that only appends each address it is given to `opened`.
// On a display xdg-open asks for the handler of web addresses before it reads BROWSER, so the
// home names the script as that handler too, or a browser of this machine would be started.
// Returns the script, for BROWSER.
inline fs::path install_test_browser(const fs::path& dir, const fs::path& home, const fs::path& opened) {
  fs::path browser = dir / "browser.sh";
  std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> \"" << opened.string() << "\"\n";
  fs::permissions(browser, fs::perms::owner_all);
  auto applications = home / "data" / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "dorv-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << browser.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(applications / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=dorv-test-browser.desktop\nx-scheme-handler/https=dorv-test-browser.desktop\n";
  return browser;
}

// Waits until X has the window mapped (`state` "IsViewable") or not ("IsUnMapped"): a window the
// program has hidden may still cover the screen for a moment, and a click there would miss.
inline void wait_map_state(RunningApp& app, const std::string& window, const std::string& state) {
  std::string xid = std::to_string(app.describe(window)["xid"].get<unsigned long>());
  std::string now;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    now = output_of("xwininfo -id " + xid + " 2>/dev/null | grep 'Map State'");
    if (now == "  Map State: " + state + "\n") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  throw std::runtime_error("window " + window + " is not " + state + ": " + now);
}

// The screen point in the middle of what `selector` names in the window's page.
inline std::pair<int, int> point_in_page(RunningApp& app, const std::string& window, const std::string& selector) {
  // What a user points at may still be on its way (a part of the page loaded on demand): wait for it.
  if (app.eval_until(window, "return !!document.querySelector(" + json(selector).dump() + ");", true) != true)
    throw std::runtime_error("nothing in " + window + " matches " + selector);
  json rect = app.eval(window, "const r = document.querySelector(" + json(selector).dump() +
                                   ").getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };");
  json w = app.describe(window);
  double s = w["scaleFactor"].get<double>();
  auto [left, top] = page_origin(w);
  int x = left + static_cast<int>(rect["x"].get<double>() * s);
  int y = top + static_cast<int>(rect["y"].get<double>() * s);
  // The tests' one screen is the monitor: a point past it is one a click cannot reach.
  const bool past = w.contains("monitor") && (x >= w["monitor"]["width"].get<int>() || y >= w["monitor"]["height"].get<int>());
  if (x < 0 || y < 0 || past) throw std::runtime_error("off-screen point of " + selector + ": window " + w.dump() + ", element " + rect.dump());
  return {x, y};
}

// Puts the pointer over the middle of the element, without a click.
inline void hover_in_page(RunningApp& app, const std::string& window, const std::string& selector) {
  auto [x, y] = point_in_page(app, window, selector);
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
}

// A real pointer click in the middle of what `selector` names in the window's page.
inline void click_in_page(RunningApp& app, const std::string& window, const std::string& selector) {
  auto [x, y] = point_in_page(app, window, selector);
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

inline std::string test_id(const std::string& id) { return "[data-testid=" + id + "]"; }

// A picture of the window's page at `path`, kept as a test artefact; a picture of nothing fails.
// A window shown again has nothing to take a picture of until its view has drawn: a frame that
// runs in it says it has. A hidden window runs no frames; its picture is asked for after 3 s as before.
inline void save_screenshot(RunningApp& app, const std::string& window, const fs::path& path) {
  app.eval(window,
           "await Promise.race([new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))),"
           " new Promise((later) => setTimeout(later, 3000))]); return null;");
  app.request({{"op", "screenshot"}, {"window", window}, {"path", path.string()}});
  EXPECT_GT(fs::file_size(path), 200u) << path;
}

// The bar's buttons are where a click finds them only once its entry animation, which moves them,
// has run. The animation starts in the step that makes the bar visible, so a visible bar with no
// animation left has settled; no animation alone is also true before that step.
inline void wait_bar_settled(RunningApp& app) {
  // The bar is drawn before its window is shown again after the onboarding: the window first.
  app.wait_bar_shown();
  json settled = app.eval_until("main",
                                "const h = document.querySelector('[data-testid=hub]');"
                                "return !!h && getComputedStyle(h).visibility === 'visible' && document.getAnimations().length === 0",
                                true, std::chrono::seconds(30));
  if (settled != true) throw std::runtime_error("the bar did not settle");
}

}  // namespace dorv::gui
