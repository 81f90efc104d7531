#pragma once
// A PulseAudio daemon of the test's own: its own runtime folder and home, a null sink "out" for the
// computer's output, and a virtual source "mic" (over a second null sink) as the microphone. Every
// client of the test process uses only this server while it lives; the environment is given back.
// With a tone, the daemon itself plays a sine into the microphone's sink from the start, so that a
// program under test (which inherits the environment) hears a steady voice on its default source.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/child_process.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "support/test_support.hpp"

namespace dorv::testing {

struct PrivateDaemon {
  TempDir dir;
  std::unique_ptr<ChildProcess> daemon;
  std::string server;
  std::string skip_reason;
  // The environment as it was, given back when the daemon goes.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;

  // `tone_hz` 0: a silent microphone.
  explicit PrivateDaemon(int tone_hz = 0) {
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "PULSE_SERVER", "PULSE_CLIENTCONFIG", "DBUS_SESSION_BUS_ADDRESS"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    const char* program = "/usr/bin/pulseaudio";
    if (!std::filesystem::exists(program)) {
      skip_reason = "pulseaudio is not installed (scripts/install-deps installs it)";
      return;
    }
    auto run = dir.path() / "run";
    auto home = dir.path() / "home";
    std::filesystem::create_directories(run);
    std::filesystem::create_directories(home);
    auto socket = dir.path() / "native";
    server = "unix:" + socket.string();
    std::ofstream(dir.path() / "daemon.pa") << "load-module module-native-protocol-unix socket=" << socket.string()
                                            << " auth-anonymous=1\n"
                                               "load-module module-null-sink sink_name=out\n"
                                               "load-module module-null-sink sink_name=micsrc\n"
                                               "load-module module-virtual-source source_name=mic master=micsrc.monitor\n"
                                               "set-default-sink out\n"
                                               "set-default-source mic\n";
    if (tone_hz > 0)
      std::ofstream(dir.path() / "daemon.pa", std::ios::app) << "load-module module-sine sink=micsrc frequency=" << tone_hz << "\n";
    std::ofstream(dir.path() / "client.conf") << "autospawn = no\n";
    // The daemon and every client of this test process (the helper included) use only this server.
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("PULSE_SERVER", server.c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (dir.path() / "client.conf").c_str(), 1);
    // No session bus: with a display, the daemon would start one for the display and claim its
    // name there, and a second daemon of the test (another program's) would find it taken and end.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
    auto started = ChildProcess::spawn(
        program, {"-n", "-F", (dir.path() / "daemon.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                  "--use-pid-file=no", "--disable-shm=yes", "--log-target=file:" + (dir.path() / "daemon.log").string()});
    if (!started) {
      skip_reason = "pulseaudio did not start: " + started.error();
      return;
    }
    daemon = std::move(*started);
    platform::linux_impl::PulseAudioInput input;
    for (int i = 0; i < 200; ++i) {
      if (auto device = input.default_input_device(); device && *device) return;
      if (daemon->try_wait()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    skip_reason = "the private pulseaudio daemon did not answer";
    daemon->kill();
    daemon.reset();
  }
  ~PrivateDaemon() {
    if (daemon) daemon->kill();
    for (const auto& [name, value] : saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
};

}  // namespace dorv::testing
