// The microphone's state from the long-lived PulseAudio connection: on a daemon of the test's own
// (its own runtime folder, a null sink as the output, a virtual source over a second null sink as
// the microphone), and on a server that accepts the connection and never answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <cstring>
#include <thread>

#include "support/private_daemon.hpp"
#include "platform/linux/linux_permissions.hpp"
#include "support/test_support.hpp"

namespace dorv::platform::linux_impl {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls the state until it is `wanted` (the connection's thread sets it); the last state seen.
MicrophoneState wait_for(LinuxPermissions& permissions, MicrophoneState wanted) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (permissions.microphone_state() != wanted && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  return permissions.microphone_state();
}

class MicrophoneStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto run = dir.path() / "run";
    auto home = dir.path() / "home";
    fs::create_directories(run);
    fs::create_directories(home);
    std::ofstream(dir.path() / "client.conf") << "autospawn = no\n";
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (dir.path() / "client.conf").c_str(), 1);
  }
  dorv::testing::TempDir dir;
};

// Recording uses the default source: it alone decides, and its changes are heard as they happen.
TEST_F(MicrophoneStatusTest, TheDefaultSourceDecidesAndItsChangesAreHeard) {
  dorv::testing::PrivateDaemon pulse;
  if (!pulse.skip_reason.empty()) GTEST_SKIP() << pulse.skip_reason;
  LinuxPermissions permissions(nullptr);
  EXPECT_EQ(permissions.microphone_state_when_known(20s), MicrophoneState::granted);

  // A monitor as the default records the output, not the user: no microphone, though one exists.
  ASSERT_EQ(std::system("pactl set-default-source out.monitor"), 0);
  EXPECT_EQ(wait_for(permissions, MicrophoneState::not_found), MicrophoneState::not_found);
  ASSERT_EQ(std::system("pactl set-default-source mic"), 0);
  EXPECT_EQ(wait_for(permissions, MicrophoneState::granted), MicrophoneState::granted);

  // The microphone gone: the server falls back to a monitor.
  ASSERT_EQ(std::system("pactl unload-module module-virtual-source"), 0);
  EXPECT_EQ(wait_for(permissions, MicrophoneState::not_found), MicrophoneState::not_found);
  // No source at all.
  ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0);
  EXPECT_EQ(wait_for(permissions, MicrophoneState::not_found), MicrophoneState::not_found);
  ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=micsrc >/dev/null && "
                        "pactl load-module module-virtual-source source_name=mic master=micsrc.monitor >/dev/null && "
                        "pactl set-default-source mic"),
            0);
  EXPECT_EQ(wait_for(permissions, MicrophoneState::granted), MicrophoneState::granted);

  // The server gone: nothing is known any more.
  pulse.daemon->kill();
  pulse.daemon.reset();
  EXPECT_EQ(wait_for(permissions, MicrophoneState::not_determined), MicrophoneState::not_determined);
}

// A server that takes the connection and never answers: the state is "not determined" at once,
// from the connection's own thread, which goes on waiting for the server.
TEST_F(MicrophoneStatusTest, AStalledServerLeavesTheAnswerNotDeterminedWithoutWaiting) {
  auto path = dir.path() / "stalled";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::setenv("PULSE_SERVER", ("unix:" + path.string()).c_str(), 1);

  LinuxPermissions permissions(nullptr);
  // The connection is made without anyone asking.
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 20000), 1) << "no connection to the sound server";
  int client = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(client, 0);

  EXPECT_EQ(permissions.microphone_state(), MicrophoneState::not_determined);
  EXPECT_EQ(permissions.microphone_state_when_known(0ms), MicrophoneState::not_determined);
  // Answered while the server still holds the connection: nobody waited for it.
  pollfd open{client, POLLIN | POLLHUP, 0};
  int ready = ::poll(&open, 1, 0);
  char byte;
  EXPECT_TRUE(ready == 0 || ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) << "the connection was given up";
  ::close(client);
  ::close(listener);
}

}  // namespace
}  // namespace dorv::platform::linux_impl
