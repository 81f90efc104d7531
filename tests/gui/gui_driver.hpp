#pragma once
// Starts the real program in a temp home and talks to its test-control socket.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/web_service.hpp"
#include "support/private_daemon.hpp"

extern char** environ;

namespace dorv::gui {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs a program with the given environment additions; output goes to `log`.
inline pid_t spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env_overrides, const fs::path& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (auto& o : env_overrides)
      if (o.substr(0, o.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), env_overrides.begin(), env_overrides.end());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  return pid;
}

// The exit status, or nothing when the process is still running after `limit`.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A memory figure of /proc/<pid>/status in KiB ("VmRSS", "RssAnon"), 0 when the process is gone.
inline long status_kib(pid_t pid, const std::string& field = "VmRSS") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// Direct children of a process.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_text(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

// The settings file of a home whose user has seen the tutorial, the other settings at their defaults.
inline void seed_seen_tutorial(const fs::path& home) {
  fs::path file = home / "data" / "com.dorv.app" / "dorv-settings.json";
  if (fs::exists(file)) return;
  fs::create_directories(file.parent_path());
  json settings = {{"audioSource", "system"},     {"qualityMode", "balanced"},  {"alwaysOnTop", true},
                   {"autoDeleteDays", 30},        {"enableNotifications", true}, {"hasSeenTutorial", true},
                   {"shortcuts", json::object()}};
  std::ofstream(file) << json{{"settings", settings}}.dump(2);
}

// The token that a started program is signed in with unless its test says otherwise.
inline constexpr const char* kSeededToken = "gui-test-token";

class RunningApp {
 public:
  // `home` holds the XDG folders, the control socket and the program's output. `extra_env`
  // ("NAME=value") points the program at stand-ins: DORV_API_URL_DEV, DORV_REALTIME_URL_DEV,
  // DORV_DEV_AUTH_TOKEN, PULSE_SERVER.
  //
  // A fresh home starts on the main bar: the tutorial counts as seen (unless the home holds its
  // own settings), the program is signed in (unless the test names its own DORV_DEV_AUTH_TOKEN, in
  // `extra_env` or its environment; an empty one means signed out), it hears a microphone of its
  // own PulseAudio daemon (unless `extra_env` names a PULSE_SERVER), and its update check asks a
  // stand-in that has nothing new.
  //
  // `tutorial_seen` false leaves a fresh home without any settings, as a first run finds it.
  RunningApp(std::string binary, fs::path home, std::vector<std::string> args = {}, std::vector<std::string> extra_env = {},
             bool tutorial_seen = true)
      : binary_(std::move(binary)), home_(std::move(home)), extra_env_(std::move(extra_env)) {
    for (auto d : {"data", "state", "runtime"}) fs::create_directories(home_ / d);
    fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    if (tutorial_seen) seed_seen_tutorial(home_);
    if (!names("DORV_DEV_AUTH_TOKEN")) extra_env_.push_back(std::string("DORV_DEV_AUTH_TOKEN=") + kSeededToken);
    // Only a daemon the test hands to this program counts: one of another program's stays its own.
    if (!in_extra_env("PULSE_SERVER")) {
      microphone_ = std::make_unique<testing::PrivateDaemon>();
      if (microphone_->skip_reason.empty()) extra_env_.push_back("PULSE_SERVER=" + microphone_->server);
    }
    updates_ = std::make_unique<testing::WebServiceStandIn>();
    updates_->route("GET", "/latest.json", testing::Reply{.status = 204});
    extra_env_.push_back("DORV_TEST_UPDATE_URL=" + updates_->base_url() + "/latest.json");
    pid_ = spawn(binary_, args, env(), home_ / "output.log");
    connect();
  }
  RunningApp(const RunningApp&) = delete;
  ~RunningApp() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (!wait_exit(pid_, std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        wait_exit(pid_, std::chrono::seconds(5));
      }
    }
  }

  // The control socket's variable comes last (a second launch goes without it).
  std::vector<std::string> env() const {
    std::vector<std::string> out{"XDG_DATA_HOME=" + (home_ / "data").string(), "XDG_STATE_HOME=" + (home_ / "state").string(),
                                 "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
                                 // No key ring in the test session: key-chain calls fail at once instead of
                                 // starting a bus whose key ring would wait for someone to unlock it.
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus").string()};
    out.insert(out.end(), extra_env_.begin(), extra_env_.end());
    out.push_back("DORV_TEST_CONTROL=" + (home_ / "control.sock").string());
    return out;
  }
  pid_t pid() const { return pid_; }
  const fs::path& home() const { return home_; }
  std::string output() const { return read_text(home_ / "output.log"); }
  std::string log_file() const { return read_text(home_ / "state" / "com.dorv.app" / "logs" / "dorv.log"); }

  // Waits for the program to end by itself: its exit status, or nothing while it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
    auto code = wait_exit(pid_, limit);
    if (code) pid_ = -1;
    return code;
  }

  // Another launch of the program with the same folders; returns its exit status.
  std::optional<int> launch_again(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    auto env_without_control = env();
    env_without_control.pop_back();
    pid_t pid = spawn(binary_, args, env_without_control, home_ / "second-launch.log");
    auto code = wait_exit(pid, limit);
    if (!code) ::kill(pid, SIGKILL), wait_exit(pid, std::chrono::seconds(5));
    return code;
  }

  // Tells one program image from the next.
  json instance() { return request({{"op", "instance"}}); }

  // After the program image `old` replaced itself (a restart): connect to the new image's socket.
  void reconnect(const json& old) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      buffer_.clear();
      connect();
      try {
        if (request({{"op", "instance"}}) != old) return;
      } catch (const std::runtime_error&) {
        // the old image went away under this connection
      }
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the program did not restart");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // One request; the answer's value, or the error text as a thrown runtime_error.
  json request(json r) {
    r["id"] = ++next_id_;
    std::string line = r.dump() + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("the program's control socket is gone");
    std::string answer = read_line();
    json a = json::parse(answer);
    if (!a.value("ok", false)) throw std::runtime_error(a.value("error", std::string("failed")));
    return a["value"];
  }

  // Runs the body of an async function in the window's page and returns its result.
  json eval(const std::string& window, const std::string& body) {
    return request({{"op", "eval"}, {"window", window}, {"js", body}});
  }

  // A command through the page's own bridge module: {"value": ...} or {"rejected": text}. A thrown
  // Error becomes its text: as JSON it would be an empty object that tells nothing.
  json call(const std::string& window, const std::string& command, const json& args = json::object()) {
    return eval(window, "try { return { value: await window.__dorvPage.invoke(" + json(command).dump() + ", " +
                            args.dump() + ") }; } catch (e) { return { rejected: typeof e === 'string' ? e : String(e) }; }");
  }

  json describe(const std::string& label) { return request({{"op", "window"}, {"label", label}}); }

  // Polls the window's description until `key` ("position", "visible") holds `expected`; the last value.
  // A window that a page's click or a command creates a little later is waited for as well.
  json wait_window(const std::string& label, const std::string& key, const json& expected,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    json value;
    while (true) {
      json d;
      try {
        d = describe(label);
      } catch (const std::runtime_error& e) {
        if (std::string(e.what()) != "no window " + label || std::chrono::steady_clock::now() > deadline) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      value = d.contains(key) ? d[key] : json();
      if (value == expected || std::chrono::steady_clock::now() > deadline) return value;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The bar, once the onboarding is done: the main window is shown at start already (empty, at the
  // whole screen's size) and hidden again during the steps, so "visible" alone may still be that.
  // The bar is in the page only once its window is hidden, sized and centred.
  void wait_bar_shown() {
    json bar = eval_until("main",
                          "return document.querySelector('main')?.dataset.onboardingStep === 'done' &&"
                          " !!document.querySelector('[data-testid=hub]')",
                          true, std::chrono::seconds(30));
    if (bar != true) throw std::runtime_error("the onboarding did not end with the bar");
    if (wait_window("main", "visible", true, std::chrono::seconds(30)) != true) throw std::runtime_error("the bar was not shown");
  }

  // The page is ready before the window manager has framed the shown bar, whose place may read as
  // the screen's corner until then: polls until the window is where start-up centres it on a screen
  // of `width` x `height` physical pixels at `scale` (the whole screen is the work area); its place.
  json wait_centred(const std::string& label, int width, int height, int scale = 1) {
    // The main window is shown at the whole screen's size while the onboarding runs, which reads as
    // centred: the bar's place is known once the bar is shown.
    if (label == "main") wait_bar_shown();
    const json size = describe(label)["outerSize"];
    const int w = size["width"].get<int>() / scale, h = size["height"].get<int>() / scale;
    const json centred{{"x", (width / scale - w) / 2 * scale}, {"y", (height / scale - h) / 2 * scale}};
    return wait_window(label, "position", centred);
  }

  // Polls a page expression until it equals `expected`; returns the last value.
  json eval_until(const std::string& window, const std::string& body, const json& expected,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    json value;
    while (true) {
      value = eval(window, body);
      if (value == expected || std::chrono::steady_clock::now() > deadline) return value;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

 private:
  void connect() {
    auto path = (home_ / "control.sock").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto code = wait_exit(pid_, std::chrono::milliseconds(0))) {
        pid_ = -1;
        throw std::runtime_error("the program ended at start with status " + std::to_string(*code) + ": " + output() + log_file());
      }
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        timeval limit{60, 0};  // a program that stops answering fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return;
      }
      ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    throw std::runtime_error("the program's control socket did not appear");
  }

  std::string read_line() {
    while (true) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("the program's control socket closed");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  bool in_extra_env(const std::string& variable) const {
    return std::any_of(extra_env_.begin(), extra_env_.end(), [&](const std::string& e) { return e.rfind(variable + "=", 0) == 0; });
  }
  // Set for the program by its test: in `extra_env`, or in the test process's own environment.
  bool names(const std::string& variable) const { return std::getenv(variable.c_str()) != nullptr || in_extra_env(variable); }

  // Outlive the program, which is ended in the destructor's body.
  std::unique_ptr<testing::PrivateDaemon> microphone_;
  std::unique_ptr<testing::WebServiceStandIn> updates_;
  std::string binary_;
  fs::path home_;
  std::vector<std::string> extra_env_;
  pid_t pid_ = -1;
  int fd_ = -1;
  int next_id_ = 0;
  std::string buffer_;
};

}  // namespace dorv::gui
