// The program's own audio sources and question detection, end to end: the fake microphone or a
// stand-in helper process feeds the session, the stand-in realtime server transcribes, the
// stand-in web service classifies, and the answer streams back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "live/live_fixture.hpp"
#include "live/question_detection.hpp"
#include "platform/fake/fake_audio_input.hpp"

namespace dorv::live {
namespace {

namespace fs = std::filesystem;
using dorv::testing::RealtimeConnection;
using dorv::testing::RealtimeFrame;
using dorv::testing::Reply;
using platform::fake::FakeAudioInput;
using platform::fake::FakeAudioScript;

// Sixteen words without a question mark: only the remote classification can find the question.
constexpr const char* kHeard = "so we talked about the migration and the team and then the deadline moved again";
constexpr const char* kInferred = "When did the deadline move?";

class LiveWiring : public dorv::testing::LiveFixture {
 protected:
  LiveWiring() {
    // The program's own sources and detection, not the scripted ones.
    services->audio.reset();
    services->detector.reset();
    service.route("POST", kQuestionDetectionPath, Reply::classification("new_question", kInferred));
    realtime.on_text([this](RealtimeConnection& c, const RealtimeFrame& frame) {
      auto type = frame.type();
      if (type == "input_audio_buffer.append" && ++appends[c.index()] == 3)
        c.send_event({{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", kHeard}});
      if (type == "response.create") {
        c.send_event({{"type", "response.output_text.delta"}, {"delta", "Last "}});
        c.send_event({{"type", "response.output_text.delta"}, {"delta", "week."}});
        c.send_event({{"type", "response.done"}, {"response", {{"usage", {{"total_tokens", 42}}}}}});
      }
    });
  }
  ~LiveWiring() override {
    if (active()) (void)stop();
    // The capture thread is detached; it lets go of its stream last, after its final use of the record.
    if (mic) EXPECT_TRUE(eventually([&] { return mic->streams_released() > 0; }));
    for (const auto& p : files) fs::remove(p);
  }

  void use_mic(FakeAudioScript script = {}) {
    mic = std::make_shared<FakeAudioInput>(std::move(script));
    f.app->service_registry().manage<platform::AudioInput>(mic);
  }

  // A stand-in helper: checks its arguments, records its pid, then runs `body` with its output piped to us.
  fs::path helper_script(const std::string& body) {
    auto dir = fs::temp_directory_path();
    auto tag = std::to_string(::getpid()) + "-" + std::to_string(files.size());
    pid_file = dir / ("helper-" + tag + ".pid");
    fs::path script = dir / ("helper-" + tag + ".sh");
    std::ofstream(script) << "#!/bin/sh\n"
                          << "[ \"$1 $2\" = \"--sample-rate 24000\" ] || exit 3\n"
                          << "echo $$ > " << pid_file.string() << "\n"
                          << "echo 'helper ready' >&2\n"
                          << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    files.push_back(script);
    files.push_back(pid_file);
    services->audio_helper = script;
    return script;
  }
  // Writes 0x01 bytes (a small steady signal) until killed.
  void use_endless_helper() { helper_script("while :; do head -c 4096 /dev/zero | tr '\\000' '\\001'; sleep 0.02; done"); }

  pid_t helper_pid() {
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    return pid;
  }

  // Blocks of a 440 Hz stereo tone at 48 kHz, until the server has heard three appends.
  void speak() {
    ASSERT_TRUE(eventually([&] { return mic->running(); }));
    std::vector<float> block(2 * 4800);
    std::size_t frame = 0;
    ASSERT_TRUE(eventually([&] {
      for (std::size_t i = 0; i < block.size() / 2; ++i, ++frame) {
        float v = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * frame / 48000.0));
        block[2 * i] = block[2 * i + 1] = v;
      }
      (void)mic->deliver(block);
      return realtime.frames_of_type("input_audio_buffer.append").size() >= 3;
    }));
  }

  std::shared_ptr<FakeAudioInput> mic;
  fs::path pid_file;
  std::vector<fs::path> files;
  std::map<std::size_t, int> appends;  // touched on the server's thread only
};

class WholeRoad : public LiveWiring, public ::testing::WithParamInterface<std::string> {};

TEST_P(WholeRoad, AudioToTranscriptToQuestionToAnswerToUsage) {
  const bool system = GetParam() == "system";
  if (system) use_endless_helper();
  else use_mic();
  ASSERT_TRUE(start({{"audioSource", GetParam()}}).result);
  if (!system) speak();

  ASSERT_TRUE(wait_event("realtime:answer-end"));
  // The audio reached the server as append messages, after the configuration, with level events.
  auto frames = realtime.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].type(), "session.update");
  auto appended = realtime.frames_of_type("input_audio_buffer.append");
  ASSERT_GE(appended.size(), 3u);
  EXPECT_FALSE(appended[0].json_value()["audio"].get<std::string>().empty());
  EXPECT_GE(count("realtime:mic-level"), 1u);
  for (auto& e : f.shell.events_named("realtime:mic-level")) EXPECT_TRUE(e.payload.is_number());

  // Detection asked the web service with the session's token, then promoted its question.
  auto asked = service.received(kQuestionDetectionPath);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Authorization"), "Bearer good-token");
  EXPECT_NE(asked[0].json_body()["userPrompt"].get<std::string>().find(kHeard), std::string::npos);
  auto promoted = f.shell.events_named(kQuestionPromotedEvent);
  ASSERT_EQ(promoted.size(), 1u);
  EXPECT_EQ(dump_json(promoted[0].payload), R"({"question":"When did the deadline move?","priority":0.85})");
  auto create = realtime.frames_of_type("response.create");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].json_value()["response"]["max_output_tokens"], 320);
  EXPECT_EQ(dump_json(f.shell.events_named("realtime:answer-end")[0].payload),
            R"({"answer":"Last week.","question":"When did the deadline move?"})");
  EXPECT_EQ(with_record([](const RealtimeSession& s) { return s.recent_transcripts; }),
            std::deque<std::string>{kHeard});

  ASSERT_TRUE(service.wait_for("/api/ai/openai/realtime-session/usage", 1));
  EXPECT_EQ(service.received("/api/ai/openai/realtime-session/usage")[0].json_body(),
            (json{{"model", "gpt-realtime-mini"}, {"reservationId", "res-1"}, {"totalTokens", 42}}));

  ASSERT_TRUE(stop().result);
  ASSERT_TRUE(wait_event("realtime:disconnected"));
  EXPECT_EQ(count("realtime:mic-capture-failed") + count("realtime:system-audio-capture-died"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, WholeRoad, ::testing::Values("mic", "system"));

TEST_F(LiveWiring, StopKillsTheHelperAndReapsIt) {
  use_endless_helper();
  ASSERT_TRUE(start({{"audioSource", "system"}}).result);
  ASSERT_TRUE(realtime.wait_until([](auto& frames) {
    for (auto& f : frames)
      if (f.type() == "input_audio_buffer.append") return true;
    return false;
  }));
  ASSERT_TRUE(eventually([&] { return helper_pid() > 0; }));
  pid_t pid = helper_pid();
  ASSERT_TRUE(fs::exists("/proc/" + std::to_string(pid)));

  ASSERT_TRUE(stop().result);
  // Killed and reaped by the stop itself: not even a zombie is left.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  EXPECT_FALSE(with_record([](const RealtimeSession& s) { return s.audio_helper != nullptr; }));
  ASSERT_TRUE(wait_event("realtime:disconnected"));
  EXPECT_EQ(count("realtime:system-audio-capture-died"), 0u);
}

TEST_F(LiveWiring, AHelperThatDiesEndsTheSession) {
  helper_script("head -c 4096 /dev/zero; exit 1");
  ASSERT_TRUE(start({{"audioSource", "system"}}).result);
  ASSERT_TRUE(wait_event("realtime:system-audio-capture-died"));
  ASSERT_TRUE(wait_event("realtime:disconnected"));
  EXPECT_FALSE(active());
  EXPECT_EQ(count("realtime:system-audio-capture-died"), 1u);
}

TEST_F(LiveWiring, AMicrophoneWhoseStreamFailsLaterEndsTheSession) {
  FakeAudioScript script;
  script.start_error = "device unplugged";
  use_mic(script);
  ASSERT_TRUE(start().result);
  ASSERT_TRUE(wait_event("realtime:mic-capture-failed"));
  ASSERT_TRUE(wait_event("realtime:disconnected"));
  EXPECT_FALSE(active());
}

// A helper started for a session that a stop has already ended is killed at once: the stop came
// first and will never kill it, and the record does not take it.
TEST_F(LiveWiring, AHelperStartedAfterItsSessionStoppedIsKilledAtOnce) {
  use_endless_helper();
  {
    auto lock = state->lock();
    (*lock)->session_id = 5;  // the record as a stop of session 5 leaves it: idle, its number kept
    (*lock)->last_number = 5;
  }
  auto host = app::make_app_live_host(*f.app);
  ASSERT_TRUE(host->audio().start_system_audio(AudioStart{*state, 5}));
  EXPECT_FALSE(with_record([](const RealtimeSession& s) { return s.audio_helper != nullptr; }));
  // Killed and reaped before the start answered (it may not even have written its pid).
  if (pid_t pid = helper_pid(); pid > 0) EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

struct FailedStart {
  std::string name;
  std::string source;
  std::function<void(LiveWiring&)> arrange;
  std::string error;
  friend void PrintTo(const FailedStart& c, std::ostream* os) { *os << c.name; }
};

class AudioStartFails : public LiveWiring, public ::testing::WithParamInterface<FailedStart> {
 public:
  void arrange_mic(FakeAudioScript script) { use_mic(std::move(script)); }
  void arrange_helper(std::optional<fs::path> program) { services->audio_helper = std::move(program); }
  void arrange_unrunnable_helper() {
    fs::path script = helper_script("exit 0");
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
  }
};

TEST_P(AudioStartFails, RollsBackWithItsText) {
  GetParam().arrange(*this);
  auto reply = start({{"audioSource", GetParam().source}});
  ASSERT_FALSE(reply.result);
  EXPECT_EQ(reply.result.error(), GetParam().error);
  EXPECT_FALSE(active());
  EXPECT_FALSE(with_record([](const RealtimeSession& s) { return s.ws_sender.has_value() || s.audio_helper != nullptr; }));
  // The link opened for the session is closed, nothing of the session went out, no one was told.
  ASSERT_TRUE(realtime.wait_closed(0));
  EXPECT_TRUE(realtime.frames_of_type("session.update").empty());
  EXPECT_EQ(count("realtime:connected"), 0u);
  mic.reset();  // no capture thread was started: nothing to wait for
}

FakeAudioScript without_device() {
  FakeAudioScript s;
  s.device = std::optional<platform::AudioDevice>();
  return s;
}
FakeAudioScript with_a_stalled_server() {
  FakeAudioScript s;
  s.device = fail("PulseAudio: no answer within 5 s");
  return s;
}
FakeAudioScript with_format(platform::SampleFormat format) {
  FakeAudioScript s;
  s.config = platform::AudioInputConfig{48000, 1, format};
  return s;
}
FakeAudioScript unreadable_config() {
  FakeAudioScript s;
  s.config = fail("device busy");
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioStartFails,
    ::testing::Values(
        FailedStart{"no_input_device", "mic", [](LiveWiring& t) { static_cast<AudioStartFails&>(t).arrange_mic(without_device()); },
                    "mic_capture_start_failed"},
        FailedStart{"no_audio_input_at_all", "mic", [](LiveWiring&) {}, "mic_capture_start_failed"},
        FailedStart{"sound_server_does_not_answer", "mic",
                    [](LiveWiring& t) { static_cast<AudioStartFails&>(t).arrange_mic(with_a_stalled_server()); },
                    "mic_capture_start_failed"},
        FailedStart{"sixteen_bit_input", "mic",
                    [](LiveWiring& t) { static_cast<AudioStartFails&>(t).arrange_mic(with_format(platform::SampleFormat::i16)); },
                    "mic_capture_start_failed"},
        FailedStart{"unreadable_config", "mic", [](LiveWiring& t) { static_cast<AudioStartFails&>(t).arrange_mic(unreadable_config()); },
                    "mic_capture_start_failed"},
        FailedStart{"helper_not_beside_the_program", "system",
                    [](LiveWiring& t) { static_cast<AudioStartFails&>(t).arrange_helper(std::nullopt); },
                    "system_audio_start_failed"},
        FailedStart{"helper_missing", "system",
                    [](LiveWiring& t) { static_cast<AudioStartFails&>(t).arrange_helper(fs::path("/nonexistent/audiotee")); },
                    "system_audio_start_failed"},
        FailedStart{"helper_not_executable", "system",
                    [](LiveWiring& t) { static_cast<AudioStartFails&>(t).arrange_unrunnable_helper(); },
                    "system_audio_start_failed"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dorv::live
