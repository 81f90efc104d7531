/*
 * Runs the system-audio reader, the helper launch and ChildProcess against real shell children, so
 * pipes, end of file and reaping behave as the kernel makes them. HelperFixture supplies the hooks
 * the reader calls: a test sets gate, active or queue_open, starts a script, hands its stdout to
 * the reader on the runtime, then waits for the finished hook before it checks the recorded
 * frames, levels and counters. The remaining tests cover the start of the helper, dropped handles,
 * pipe inheritance, and the splitting and logging of stderr lines.
 */
#include "live/system_audio.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "core/encoding.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"
#include <fstream>
#include <sstream>
#include "core/runtime.hpp"

namespace dorv::live {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> shell(const std::string& script) {
  // A failed spawn is recorded as a test failure and returned as null, so the tests that
  // dereference the result rely on /bin/sh being there.
  auto child = ChildProcess::spawn("/bin/sh", {"-c", script});
  EXPECT_TRUE(child) << (child ? "" : child.error());
  return child ? std::move(*child) : nullptr;
}

bool gone(pid_t pid) {
  // Neither running nor a zombie: the pid is not ours any more.
  siginfo_t info{};
  // WNOWAIT leaves a zombie in place, so asking does not reap the child. WNOHANG makes a running
  // child answer 0 at once instead of blocking.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

// The reader over a real helper process, with a session the test controls.
struct HelperFixture : ::testing::Test {
  Runtime runtime{2, 1};
  std::mutex mutex;
  AudioGate::Kind gate = AudioGate::Kind::send;
  bool active = true;
  bool queue_open = true;
  std::vector<std::string> frames;
  std::vector<double> levels;
  int no_signal = 0, died = 0, closes = 0;
  std::promise<void> finished;

  AudioSourceHooks hooks() {
    AudioSourceHooks h;
    h.admit_chunk = [this] {
      std::lock_guard lock(mutex);
      AudioGate g{gate, {}};
      if (gate == AudioGate::Kind::send) {
        // This takes the same non-recursive mutex as admit_chunk, so it can run only after
        // admit_chunk has returned and released it.
        g.send = [this](std::string frame) {
          std::lock_guard lock(mutex);
          if (!queue_open) return false;
          frames.push_back(std::move(frame));
          return true;
        };
      }
      return g;
    };
    h.emit_level = [this](double l) {
      std::lock_guard lock(mutex);
      levels.push_back(l);
    };
    h.emit_no_signal = [this] {
      std::lock_guard lock(mutex);
      ++no_signal;
    };
    h.session_at_end = [this] {
      std::lock_guard lock(mutex);
      // active is read when the reader asks, so a test that clears it before killing the helper
      // turns the end of file into a wanted stop.
      return SessionAtEnd{active, [this] { ++closes; }};
    };
    h.emit_capture_ended = [this] { ++died; };
    h.finished = [this] { finished.set_value(); };
    return h;
  }
  void read(ChildProcess& child, SystemAudioTimings timings = {}) {
    runtime.spawn(system_audio_reader_task(child.take_stdout(), hooks(), timings));
  }
  // A promise gives out its future once, so a test that waits again must first assign a new
  // promise to finished. The wait also makes the hooks' earlier writes visible to the test's
  // unlocked reads.
  void wait_finished() { finished.get_future().wait(); }
  std::string audio_of(std::size_t i) {
    auto bytes = base64_decode(json::parse(frames.at(i))["audio"].get<std::string>());
    return std::string(bytes->begin(), bytes->end());
  }
};

TEST_F(HelperFixture, BytesAreForwardedUnchangedWithLevels) {
  // A full-scale sample pair, then (later) a single byte.
  auto child = shell(R"(printf '\377\177\000\200'; sleep 0.2; printf x)");
  read(*child);
  wait_finished();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(audio_of(0), std::string("\xff\x7f\x00\x80", 4));
  EXPECT_EQ(json::parse(frames[1])["type"], "input_audio_buffer.append");
  EXPECT_EQ(audio_of(1), "x");
  EXPECT_EQ(levels, std::vector<double>{1.0});  // none for the lone byte
  // The helper ended by itself while the session was active.
  EXPECT_EQ(died, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(no_signal, 0);
}

TEST_F(HelperFixture, StopKillsTheHelperQuietly) {
  auto child = shell("while :; do printf abcd; sleep 0.01; done");
  pid_t pid = child->pid();
  read(*child);
  // Polls until one frame has arrived, so the kill hits a reader in mid-stream. The lock is
  // released on each pass to let the hooks in.
  while (true) {
    std::lock_guard lock(mutex);
    if (!frames.empty()) break;
  }
  {
    std::lock_guard lock(mutex);
    active = false;
  }
  child->kill();
  EXPECT_TRUE(child->reaped());
  // Checked before wait_finished: kill itself has to reap the child, whatever the reader is doing.
  EXPECT_TRUE(gone(pid));
  wait_finished();
  EXPECT_EQ(died, 0);
  EXPECT_EQ(closes, 0);
  child->kill();  // again: nothing to signal
}

TEST_F(HelperFixture, GateDecisions) {
  struct Case {
    AudioGate::Kind kind;
    bool ends_early;
  };
  // With paused and no_sender the reader drops the chunk and reads on; inactive and broken end it
  // at the first chunk. No kind may leave a frame or a level.
  for (auto c : {Case{AudioGate::Kind::paused, false}, Case{AudioGate::Kind::no_sender, false},
                 Case{AudioGate::Kind::inactive, true}, Case{AudioGate::Kind::broken, true}}) {
    frames.clear();
    levels.clear();
    finished = {};
    died = 0;
    gate = c.kind;
    active = true;
    // A helper that writes, then waits for the test to let it go.
    auto child = shell("printf abcd; read line; printf efgh; sleep 5");
    pid_t pid = child->pid();
    read(*child);
    if (c.ends_early) {
      wait_finished();  // at the first chunk, without waiting for the helper
      EXPECT_EQ(died, 0);
    }
    child->kill();
    // A reader that goes on reading ends only at the end of file the kill brings, so this wait has
    // to follow the kill.
    if (!c.ends_early) wait_finished();
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(levels.empty());
    EXPECT_TRUE(gone(pid));
  }
}

TEST_F(HelperFixture, ClosedQueueEndsTheReader) {
  queue_open = false;
  auto child = shell("printf abcd; sleep 5");
  read(*child);
  wait_finished();
  // The level is still reported for the chunk that the closed queue refused.
  EXPECT_EQ(levels.size(), 1u);
  child->kill();
}

TEST_F(HelperFixture, SilentHelperWarnsOnceThenForwards) {
  auto child = shell("sleep 0.3; printf abcd; sleep 0.2; printf efgh");
  // The first silence of 300 ms passes the 100 ms limit and gives the warning. The second, of 200
  // ms, passes it too but must add none.
  read(*child, SystemAudioTimings{100ms});
  wait_finished();
  EXPECT_EQ(no_signal, 1);
  EXPECT_EQ(frames.size(), 2u);
}

// The helper lives past the limit: a warning not cancelled by the first audio would fire. The limit
// is far above the reader's start, which a loaded machine can delay.
TEST_F(HelperFixture, EarlyAudioGivesNoWarning) {
  auto child = shell("printf abcd; sleep 2.5");
  read(*child, SystemAudioTimings{2000ms});
  wait_finished();
  runtime.wait_idle();
  EXPECT_EQ(no_signal, 0);
}

TEST(AudioHelperStart, MissingHelperAndArguments) {
  auto missing = start_audio_helper("/nonexistent/native-bin/audiotee");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Échec du lancement d'audiotee (/nonexistent/native-bin/audiotee): No such file or directory (os error 2)");

  // The helper gets exactly the two arguments.
  auto script = std::filesystem::temp_directory_path() / ("args-" + std::to_string(::getpid()) + ".sh");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    std::fputs("#!/bin/sh\necho \"$#:$1:$2\"\n", f);
    std::fclose(f);
    // fopen creates the script without the execute bit, and the launch would fail without it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  auto child = start_audio_helper(script);
  ASSERT_TRUE(child);
  auto out = (*child)->take_stdout();
  char buffer[64] = {};
  std::size_t got = 0;
  // A pipe may deliver the line in pieces, so the loop reads on to end of file.
  for (ssize_t n; (n = ::read(out.get(), buffer + got, sizeof buffer - 1 - got)) > 0;) got += static_cast<std::size_t>(n);
  EXPECT_EQ(std::string(buffer, got), "2:--sample-rate:24000\n");
  EXPECT_EQ(WEXITSTATUS((*child)->wait()), 0);
  std::filesystem::remove(script);
}

TEST(ChildProcessTest, DroppedHandleNeitherKillsNorLeavesAZombie) {
  auto dir = std::filesystem::temp_directory_path() / ("drop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto marker = dir / "done";
  pid_t pid;
  {
    auto child = shell("sleep 0.2; touch '" + marker.string() + "'");
    // The number is taken while the handle exists; the handle goes at the closing brace, with the
    // script still in its 0.2 s sleep.
    pid = child->pid();
  }
  // The child outlives its handle and finishes its work; then it is reaped.
  while (!std::filesystem::exists(marker)) std::this_thread::sleep_for(10ms);
  while (!gone(pid)) std::this_thread::sleep_for(10ms);
  std::filesystem::remove_all(dir);
}

TEST(ChildProcessTest, PipesAreNotInheritedByOtherChildren) {
  // A second child must not hold the first one's pipe open: the first one's end of file arrives.
  auto first = shell("exit 0");
  auto second = shell("sleep 2");
  auto out = first->take_stdout();
  char c;
  EXPECT_EQ(::read(out.get(), &c, 1), 0);
  second->kill();
  first->wait();
}

TEST(HelperErrorLines, EachLineIsLogged) {
  testing::TempDir dir;
  log::Config config;
  config.to_stdout = false;
  config.file = dir.path() / "log.txt";
  ASSERT_TRUE(log::configure(config));
  {
    Runtime runtime{1, 1};
    auto child = shell(R"(printf 'a\r\nb' >&2)");
    runtime.spawn(system_audio_stderr_task(child->take_stderr()));
    runtime.wait_idle();
    child->wait();
  }
  log::reset();
  std::ifstream in(config.file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[app_lib::realtime] [audiotee] a\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[app_lib::realtime] [audiotee] b\n"), std::string::npos) << text.str();
}

TEST(HelperErrorLines, Splitting) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A line ends at \n, and one \r before it is dropped; a \r with no \n after it stays. Blank
  // lines are kept, a final \n opens no extra line, and a byte that is not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"one\n", {"one"}},
      {"x\n\ny\n", {"x", "", "y"}},
      {"bad \xff byte", {"bad \uFFFD byte"}},
      {"", {}},
      {"cr\r", {"cr\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(helper_error_lines(c.bytes), c.lines) << c.bytes;
}

}  // namespace
}  // namespace dorv::live
