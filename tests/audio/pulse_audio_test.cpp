// The audio paths against a PulseAudio daemon of the test's own: its own runtime folder and home, a
// null sink for the computer's output, and a virtual source (over a second null sink) as the
// microphone. No other daemon is touched; without pulseaudio the tests skip.
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <optional>
#include <numbers>
#include <thread>

#include "core/child_process.hpp"
#include "core/encoding.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "live/mic_capture.hpp"
#include "live/system_audio.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "support/private_daemon.hpp"
#include "support/test_support.hpp"

namespace dorv::live {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::PrivateDaemon;

PrivateDaemon* daemon_instance = nullptr;

class PulseAudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { daemon_instance = new PrivateDaemon(); }
  static void TearDownTestSuite() {
    delete daemon_instance;
    daemon_instance = nullptr;
  }
  void SetUp() override {
    if (!daemon_instance->skip_reason.empty()) GTEST_SKIP() << daemon_instance->skip_reason;
    ::setenv("PULSE_SERVER", daemon_instance->server.c_str(), 1);
  }
};

// Plays a sine into a sink until stopped.
class TonePlayer {
 public:
  TonePlayer(std::string sink, double hz) {
    thread_ = std::thread([this, sink = std::move(sink), hz] {
      pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
      int error = 0;
      pa_simple* s = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &spec, nullptr, nullptr, &error);
      if (!s) return;
      std::vector<std::int16_t> block(480);
      std::size_t n = 0;
      while (!stop_) {
        for (auto& v : block) v = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n++) / 48000));
        if (pa_simple_write(s, block.data(), block.size() * 2, &error) < 0) break;
      }
      pa_simple_free(s);
    });
  }
  ~TonePlayer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double frequency_of(const std::vector<std::int16_t>& samples, double rate) {
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  return static_cast<double>(crossings) / 2.0 / (static_cast<double>(samples.size()) / rate);
}

// Collects the audio of append frames once it is loud, until a second of it has arrived.
struct Collector {
  std::mutex mutex;
  std::condition_variable changed;
  std::string bytes;
  std::vector<double> levels;
  bool loud = false;
  int died = 0, closes = 0, no_signal = 0, admitted = 0;
  bool active = true;
  bool finished = false;

  bool take(const std::string& frame) {
    auto audio = base64_decode(json::parse(frame)["audio"].get<std::string>());
    std::lock_guard lock(mutex);
    std::string raw(audio->begin(), audio->end());
    if (!loud && pcm_bytes_level(*audio) > 0.1) loud = true;
    if (loud) bytes += raw;
    changed.notify_all();
    return true;
  }
  AudioGate gate() {
    std::lock_guard lock(mutex);
    ++admitted;
    changed.notify_all();
    if (!active) return {AudioGate::Kind::inactive, {}};
    return {AudioGate::Kind::send, [this](std::string f) { return take(f); }};
  }
  SessionAtEnd at_end() {
    std::lock_guard lock(mutex);
    return {active, [this] { ++closes; }};
  }
  void level(double l) {
    std::lock_guard lock(mutex);
    levels.push_back(l);
  }
  void end() {
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }
  bool wait_for_bytes(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return bytes.size() >= n || finished; }) && bytes.size() >= n;
  }
  void wait_finished() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished; });
  }
  bool wait_finished_for(std::chrono::seconds guard) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, guard, [&] { return finished; });
  }
  bool wait_admitted(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return admitted >= n; });
  }
  void deactivate() {
    std::lock_guard lock(mutex);
    active = false;
  }
  std::vector<std::int16_t> samples(std::size_t skip) {
    std::lock_guard lock(mutex);
    std::vector<std::int16_t> out;
    for (std::size_t i = 2 * skip; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
    return out;
  }
};

AudioSourceHooks helper_hooks(Collector& c) {
  AudioSourceHooks h;
  h.admit_chunk = [&c] { return c.gate(); };
  h.emit_level = [&c](double l) { c.level(l); };
  h.emit_no_signal = [&c] { ++c.no_signal; };
  h.session_at_end = [&c] { return c.at_end(); };
  h.emit_capture_ended = [&c] { ++c.died; };
  h.finished = [&c] { c.end(); };
  return h;
}

TEST_F(PulseAudioTest, ToneOnTheOutputReachesTheProgramThroughTheHelper) {
  Runtime runtime{2, 1};
  Collector collector;
  auto helper = start_audio_helper(DORV_AUDIOTEE);
  ASSERT_TRUE(helper) << helper.error();
  pid_t pid = (*helper)->pid();
  runtime.spawn(system_audio_stderr_task((*helper)->take_stderr()));
  runtime.spawn(system_audio_reader_task((*helper)->take_stdout(), helper_hooks(collector)));
  {
    TonePlayer tone("out", 1000.0);
    ASSERT_TRUE(collector.wait_for_bytes(2 * 24000 + 2 * 4800));
  }
  // Stop as the session does: inactive first, then SIGKILL.
  collector.deactivate();
  (*helper)->kill();
  collector.wait_finished();
  EXPECT_NEAR(frequency_of(collector.samples(4800), 24000), 1000.0, 15.0);
  EXPECT_FALSE(collector.levels.empty());
  EXPECT_EQ(collector.died, 0);
  EXPECT_EQ(collector.closes, 0);
  siginfo_t info{};
  EXPECT_NE(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG), 0);  // reaped: no zombie
}

TEST_F(PulseAudioTest, ToneOnTheInputReachesTheMicrophonePath) {
  auto input = std::make_shared<platform::linux_impl::PulseAudioInput>();
  auto prepared = prepare_microphone(*input);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->device.name, "mic");
  EXPECT_EQ(prepared->config.sample_rate, 44100u);
  EXPECT_EQ(prepared->config.channels, 2);

  Collector collector;
  AudioSourceHooks hooks;
  hooks.admit_chunk = [&] { return collector.gate(); };
  hooks.session_active = [&] { return collector.at_end().active; };
  hooks.emit_level = [&](double l) { collector.level(l); };
  hooks.session_at_end = [&] { return collector.at_end(); };
  hooks.emit_capture_ended = [&] { ++collector.died; };
  hooks.finished = [&] { collector.end(); };
  ASSERT_TRUE(start_mic_capture(input, *prepared, hooks));
  {
    TonePlayer tone("micsrc", 440.0);
    ASSERT_TRUE(collector.wait_for_bytes(2 * 24000 + 2 * 4800));
  }
  collector.deactivate();
  collector.wait_finished();
  EXPECT_NEAR(frequency_of(collector.samples(4800), 24000), 440.0, 10.0);
  EXPECT_EQ(collector.died, 0);
}

TEST_F(PulseAudioTest, MonitorIsNotAMicrophone) {
  ASSERT_EQ(std::system("pactl set-default-source out.monitor"), 0);
  platform::linux_impl::PulseAudioInput input;
  auto prepared = prepare_microphone(input);
  std::system("pactl set-default-source mic");
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "Aucun périphérique d'entrée audio disponible");
}

TEST_F(PulseAudioTest, NoServerFailsBothPaths) {
  auto bogus = "unix:" + (daemon_instance->dir.path() / "nobody-here").string();
  ::setenv("PULSE_SERVER", bogus.c_str(), 1);
  platform::linux_impl::PulseAudioInput input;
  auto prepared = prepare_microphone(input);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "Aucun périphérique d'entrée audio disponible");

  // The helper writes one diagnostic line and fails; the session hears that it died.
  Runtime runtime{2, 1};
  Collector collector;
  auto helper = start_audio_helper(DORV_AUDIOTEE);
  ASSERT_TRUE(helper);
  auto err = (*helper)->take_stderr();
  runtime.spawn(system_audio_reader_task((*helper)->take_stdout(), helper_hooks(collector)));
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(err.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.rfind("audiotee: ", 0), 0u) << text;
  int status = (*helper)->wait();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  collector.wait_finished();
  EXPECT_EQ(collector.died, 1);
  EXPECT_EQ(collector.closes, 1);
}

TEST_F(PulseAudioTest, HelperEndsWhenItsOutputCloses) {
  auto helper = start_audio_helper(DORV_AUDIOTEE);
  ASSERT_TRUE(helper);
  { auto out = (*helper)->take_stdout(); }  // the reading end goes away
  int status = (*helper)->wait();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

AudioSourceHooks mic_hooks(Collector& c) {
  AudioSourceHooks h;
  h.admit_chunk = [&c] { return c.gate(); };
  h.session_active = [&c] { return c.at_end().active; };
  h.emit_level = [&c](double l) { c.level(l); };
  h.session_at_end = [&c] { return c.at_end(); };
  h.emit_capture_ended = [&c] { ++c.died; };
  h.finished = [&c] { c.end(); };
  return h;
}

// The scheduler's state letter of a thread ('R', 'S', 'T' ...), from /proc.
static char state_of(const fs::path& stat_file) {
  std::ifstream stat(stat_file);
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// A stop reaches a process's threads one by one, and the server answers from a thread of its own:
// the process is stopped once every one of its threads is.
static bool all_threads_stopped(pid_t pid) {
  std::error_code ec;
  bool any = false;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    any = true;
    if (state_of(task.path() / "stat") != 'T') return false;
  }
  return any && !ec;
}

// A daemon of the test's own, to stall or end: the shared one serves the other tests.
struct OwnDaemon {
  PrivateDaemon daemon;
  OwnDaemon() { ::setenv("PULSE_SERVER", daemon.server.c_str(), 1); }
  // kill() returns before the daemon has stopped; until the kernel reports it stopped it may still
  // answer the next request.
  void pause() {
    ::kill(daemon.daemon->pid(), SIGSTOP);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!all_threads_stopped(daemon.daemon->pid())) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the sound server never stopped";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void resume() { ::kill(daemon.daemon->pid(), SIGCONT); }
};

// A sound server that takes the connection but never answers costs a start 5 s, not libpulse's 30 s.
TEST_F(PulseAudioTest, AServerThatDoesNotAnswerIsGivenUpAfterFiveSeconds) {
  OwnDaemon own;
  ASSERT_TRUE(own.daemon.skip_reason.empty()) << own.daemon.skip_reason;
  platform::linux_impl::PulseAudioInput input;
  auto prepared = prepare_microphone(input);
  ASSERT_TRUE(prepared) << prepared.error();
  auto stream = input.build_input_stream(prepared->device, prepared->config, {});
  ASSERT_TRUE(stream) << stream.error();

  own.pause();
  auto started = (*stream)->start();   // the stream's start
  auto again = prepare_microphone(input);  // the connection itself
  own.resume();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "PulseAudio: no answer within 5 s");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "PulseAudio: no answer within 5 s");
}

// A stream that ends after it started ends the session, as a helper that dies does.
TEST_F(PulseAudioTest, AMicrophoneStreamThatEndsLaterEndsTheSession) {
  struct Case {
    const char* name;
    std::function<void(OwnDaemon&)> end;
  };
  const Case cases[] = {
      {"the server goes away", [](OwnDaemon& own) { own.daemon.daemon->kill(); }},
  };
  for (const auto& c : cases) {
    OwnDaemon own;
    ASSERT_TRUE(own.daemon.skip_reason.empty()) << own.daemon.skip_reason;
    auto input = std::make_shared<platform::linux_impl::PulseAudioInput>();
    auto prepared = prepare_microphone(*input);
    ASSERT_TRUE(prepared) << prepared.error();
    Collector collector;
    ASSERT_TRUE(start_mic_capture(input, *prepared, mic_hooks(collector)));
    ASSERT_TRUE(collector.wait_admitted(2)) << c.name;  // the stream runs

    c.end(own);
    bool ended = collector.wait_finished_for(20s);
    collector.deactivate();  // lets a capture that missed the end go
    collector.wait_finished();
    EXPECT_TRUE(ended) << c.name;
    EXPECT_EQ(collector.died, 1) << c.name;
    EXPECT_EQ(collector.closes, 1) << c.name;
  }
}

}  // namespace
}  // namespace dorv::live
