/*
 * Checks the path from raw microphone floats to append messages, first in separate parts and then
 * on a running capture thread. Float blocks enter a sampler that mixes the channels, resamples to
 * 24 kHz and puts chunks of 16-bit samples on a bounded queue; the capture thread sends them on as
 * the session's hooks allow. The thread tests share a fixture whose hooks run on that thread while
 * its atomics steer the session. Such a test starts the capture, lets the stream run before
 * delivering, and waits for the finished hook before it ends, because the hooks point into the
 * fixture.
 */
#include "live/mic_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>

#include "core/encoding.hpp"
#include "core/json.hpp"
#include "platform/fake/fake_audio_input.hpp"

namespace dorv::live {
namespace {

using namespace std::chrono_literals;
using platform::AudioInputConfig;
using platform::SampleFormat;
using platform::fake::FakeAudioInput;

// Samples are interleaved and a frame carries the same value in all its channels, so the channel
// mean gives the tone back unchanged. With `amp` 0 the result is silence of the same length.
std::vector<float> tone(std::uint32_t rate, std::uint16_t channels, std::size_t frames, double hz, double amp = 0.5) {
  std::vector<float> out;
  out.reserve(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    auto v = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    for (std::uint16_t c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

// Sign changes per second.
double frequency_of(const std::vector<std::int16_t>& samples, double rate) {
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  // A sine changes sign twice per cycle, so half the count over the duration gives hertz. Two
  // chunks of 4097 samples last 0.341 s, in which 440 Hz makes about 300 changes; one change more
  // or less shifts the result by about 1.5 Hz.
  return static_cast<double>(crossings) / 2.0 / (static_cast<double>(samples.size()) / rate);
}

// The two ends are not symmetric: -1.0 has to reach -32768 while 1.0 stops at 32767, the limits of
// a 16-bit sample. Input beyond them is clamped, since wrapping would turn a loud peak into one of
// the opposite sign.
TEST(MicConversion, SampleValues) {
  struct Case {
    double in;
    std::int16_t out;
  };
  const Case cases[] = {{-1.0, -32768}, {1.0, 32767}, {1.5, 32767}, {-2.0, -32768}, {0.0, 0},
                        {0.5, 16384} /* 16383.5 rounds away from zero */, {-0.5, -16384}, {1.0 / 32767, 1}};
  for (const auto& c : cases) EXPECT_EQ(to_pcm16(c.in), c.out) << c.in;
}

// The threshold is 4096 output samples expressed at the input rate and rounded down: 4096 * 44100
// / 24000 = 7526.4 gives 7526. The output length is rounded to nearest: 8193 inputs at 48 kHz make
// 4096.5, so 4097, and 7527 at 44.1 kHz make 4096.3, so 4096.
TEST(MicConversion, ChunkSizesByRate) {
  struct Case {
    std::uint32_t rate;
    std::size_t threshold, output;
  };
  const Case cases[] = {{8000, 1365, 4098}, {16000, 2730, 4097}, {24000, 4096, 4097},
                        {44100, 7526, 4096}, {48000, 8192, 4097}, {96000, 16384, 4096}};
  for (const auto& c : cases) {
    EXPECT_EQ(chunk_input_threshold(c.rate), c.threshold) << c.rate;
    // A chunk is one sample longer than the threshold, which is also the length the sampler tests
    // count on.
    std::vector<float> x(c.threshold + 1, 0.25f);
    EXPECT_EQ(resample_chunk(x, c.rate).size(), c.output) << c.rate;
  }
}

TEST(MicConversion, LinearInterpolationAndLevel) {
  // At 48 kHz every output sample lies on an even input sample.
  std::vector<float> ramp(8193);
  // Dividing by a power of two keeps these values exact in a float, so the comparisons below need
  // no tolerance.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 16384.0f;
  // Output i is read at input 2i. The 8193 inputs give 4097 outputs, and the last, number 4096,
  // falls on input 8192, the final element, with nothing after it to interpolate towards.
  auto out = resample_chunk(ramp, 48000);
  EXPECT_EQ(out[1], to_pcm16(2.0 / 16384.0));
  EXPECT_EQ(out.back(), to_pcm16(8192.0 / 16384.0));
  // At 16 kHz output 1 lies two thirds between inputs 0 and 1.
  std::vector<float> step = {0.0f, 0.3f, 0.3f};
  // One output step is 16000 / 24000 = 2/3 of an input step, so the value is 0 + 0.3 * 2/3 = 0.2.
  EXPECT_EQ(resample_chunk(step, 16000)[1], to_pcm16(0.3f * (2.0 / 3.0)));

  // Both ends of the sample range must read as exactly 1.0, -32768 here and 32767 in the byte test
  // below, although the negative end is one step larger.
  std::vector<std::int16_t> full(100, -32768);
  EXPECT_EQ(pcm_level(full), 1.0);
  std::vector<std::int16_t> silent(100, 0);
  EXPECT_EQ(pcm_level(silent), 0.0);
  // An average over no samples would be 0 / 0, so an empty block has to be answered as silence.
  EXPECT_EQ(pcm_level(std::span<const std::int16_t>()), 0.0);
  std::vector<std::uint8_t> odd = {0xff, 0x7f, 0x01};  // one full-scale sample and a stray byte
  EXPECT_EQ(pcm_bytes_level(odd), 1.0);
  // A single byte holds no whole sample and counts as an empty block.
  EXPECT_EQ(pcm_bytes_level(std::span<const std::uint8_t>(odd.data(), 1)), 0.0);
}

TEST(MicSamplerTest, MixesResamplesAndKeepsTheRest) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
  };
  for (auto c : {Case{48000, 2}, Case{44100, 2}, Case{44100, 1}, Case{48000, 6}}) {
    SCOPED_TRACE(c.rate);
    auto queue = std::make_shared<MicChunkQueue>(kMicQueueCapacity);
    MicSampler sampler(queue, c.channels, c.rate);
    // The block holds three chunks less one sample value, so the last frame is incomplete and the
    // third chunk must stay in the sampler.
    std::size_t frames = chunk_input_threshold(c.rate) + 1;
    auto block = tone(c.rate, c.channels, frames * 3 - 1, 440.0);
    // Delivered in odd pieces, a trailing partial frame included in each piece but the last.
    std::size_t at = 0;
    while (at < block.size()) {
      // 1001 frames do not divide a chunk evenly, so chunk ends fall inside a delivery. At 48 kHz
      // the first chunk of 8193 frames is completed by the ninth piece, and the rest of that piece
      // has to open the second chunk.
      std::size_t n = std::min<std::size_t>(1001 * c.channels, block.size() - at);
      sampler.on_mic_samples(std::span<const float>(block.data() + at, n));
      at += n;
    }
    std::vector<std::int16_t> all;
    for (int i = 0; i < 2; ++i) {  // the third chunk waits for one more sample
      // The sampler runs on this thread, so finished chunks are already queued and a wait of zero
      // is enough.
      auto got = queue->receive_for(0ms);
      ASSERT_TRUE(std::holds_alternative<PcmChunk>(got));
      auto& chunk = std::get<PcmChunk>(got);
      EXPECT_EQ(chunk.size(), resample_chunk(std::vector<float>(frames), c.rate).size());
      all.insert(all.end(), chunk.begin(), chunk.end());
    }
    // The chunks are joined before measuring, so frames lost or repeated where they meet would
    // disturb the tone as well.
    EXPECT_NEAR(frequency_of(all, kOutputRate), 440.0, 10.0);
    // The answer is a time-out and not a disconnect because the sampler, which holds the sending
    // end, is still alive.
    EXPECT_TRUE(std::holds_alternative<MicChunkQueue::TimedOut>(queue->receive_for(0ms)));
  }
}

// At 24 kHz the input rate equals the output rate, so resampling leaves the values alone and only
// the mix shows: (0.5 + 0.1) / 2 = 0.3, about 9830 as a 16-bit sample. The 4097 frames make
// exactly one chunk.
TEST(MicSamplerTest, ChannelMeanAndPartialFrame) {
  auto queue = std::make_shared<MicChunkQueue>(kMicQueueCapacity);
  MicSampler sampler(queue, 2, 24000);
  std::vector<float> block;
  for (int i = 0; i < 4097; ++i) {
    block.push_back(0.5f);
    block.push_back(0.1f);
  }
  block.push_back(0.9f);  // half a frame: ignored
  sampler.on_mic_samples(block);
  auto got = queue->receive_for(0ms);
  ASSERT_TRUE(std::holds_alternative<PcmChunk>(got));
  for (auto s : std::get<PcmChunk>(got)) ASSERT_EQ(s, to_pcm16(0.3f));
}

// Cleaning has to come before the mix, because infinity plus minus infinity is NaN and the sign of
// each would be lost. In the stereo case the first frame becomes (1 - 1) / 2 = 0 and the second (0
// + 0.5) / 2 = 0.25.
TEST(MicSamplerTest, NonFiniteSamplesBecomeFiniteBeforeMixing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::uint16_t channels;
    std::vector<float> head;  // the first samples of a chunk of zeros
    std::vector<std::int16_t> out;
  };
  // At 24 kHz output sample i is input sample i plus 0 times input i + 1, and 0 times infinity is NaN.
  const Case cases[] = {
      {"NaN is silence", 1, {nan, 0.5f}, {0, 16384}},
      {"infinities are full scale", 1, {inf, -inf}, {32767, -32768}},
      {"a sample before an infinity keeps its value", 1, {0.5f, inf}, {16384, 32767}},
      {"opposite infinities mix to silence", 2, {inf, -inf, nan, 0.5f}, {0, to_pcm16(0.25)}},
  };
  for (const auto& c : cases) {
    auto queue = std::make_shared<MicChunkQueue>(kMicQueueCapacity);
    MicSampler sampler(queue, c.channels, 24000);
    // The zeros fill the block up to 4097 frames; a shorter block would stay in the sampler and no
    // chunk would come out.
    std::vector<float> block(4097 * c.channels, 0.0f);
    std::copy(c.head.begin(), c.head.end(), block.begin());
    sampler.on_mic_samples(block);
    auto got = queue->receive_for(0ms);
    ASSERT_TRUE(std::holds_alternative<PcmChunk>(got)) << c.name;
    const auto& chunk = std::get<PcmChunk>(got);
    EXPECT_EQ(std::vector<std::int16_t>(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(c.out.size())), c.out)
        << c.name;
  }
}

// Ten chunks arrive with nobody receiving. The sampler must return and drop what does not fit,
// since waiting for room would hold up the thread that delivers the audio.
TEST(MicQueue, BoundedAndDropping) {
  auto queue = std::make_shared<MicChunkQueue>(kMicQueueCapacity);
  {
    MicSampler sampler(queue, 1, 24000);
    std::vector<float> lots(4097 * 10, 0.1f);
    sampler.on_mic_samples(lots);
    EXPECT_EQ(queue->size(), 8u);  // two chunks dropped
  }
  // The sampler is gone by now, yet the eight chunks it queued are still handed out; the
  // disconnect is reported only once the queue is empty.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(std::holds_alternative<PcmChunk>(queue->receive_for(0ms)));
  EXPECT_TRUE(std::holds_alternative<MicChunkQueue::Disconnected>(queue->receive_for(0ms)));

  auto other = std::make_shared<MicChunkQueue>(2);
  MicChunkSender sender(other);
  EXPECT_TRUE(sender.try_send({1}));
  // One of the two places is still free, so the refusal comes from the missing receiver and not
  // from a full queue.
  other->drop_receiver();
  EXPECT_FALSE(sender.try_send({1}));
}

TEST(MicPrepare, DeviceAndFormatFailures) {
  struct Case {
    FakeAudioInput::Script script;
    std::optional<std::string> error;
  };
  FakeAudioInput::Script no_device;
  // The query succeeds and finds no device, which differs from the next script, where the query
  // itself fails. The first gets a text of its own, the second passes its error on unchanged.
  no_device.device = std::optional<platform::AudioDevice>();
  FakeAudioInput::Script stalled;
  stalled.device = fail("PulseAudio: no answer within 5 s");
  FakeAudioInput::Script bad_config;
  bad_config.config = fail("no such entity");
  FakeAudioInput::Script i16;
  i16.config = AudioInputConfig{48000, 1, SampleFormat::i16};
  const Case cases[] = {
      {FakeAudioInput::Script(), std::nullopt},
      {no_device, "Aucun périphérique d'entrée audio disponible"},
      {stalled, "PulseAudio: no answer within 5 s"},
      {bad_config, "Impossible de lire la config micro par défaut: no such entity"},
      {i16, "Format d'échantillon micro non supporté: i16"},
  };
  for (const auto& c : cases) {
    FakeAudioInput input(c.script);
    auto got = prepare_microphone(input);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got);
      // The fake's default is 48 kHz stereo, which is why the capture tests below deliver 8193 * 2
      // floats to make one chunk.
      EXPECT_EQ(got->config.sample_rate, 48000u);
      EXPECT_EQ(got->config.channels, 2);
    }
  }
}

// The capture thread on the fake layer, with a session the test controls.
struct CaptureFixture : ::testing::Test {
  std::shared_ptr<FakeAudioInput> input;
  std::atomic<bool> active{true};
  std::atomic<bool> paused{false};
  std::atomic<bool> queue_open{true};
  // Guards the levels, the frames and the no-signal count while the capture thread runs.
  std::mutex mutex;
  std::vector<double> levels;
  std::vector<std::string> frames;
  int no_signal = 0;
  // This count and the next have no lock: the hooks raise them on the capture thread before it
  // reports that it has finished, and waiting for that makes them visible to the test.
  int failures = 0;
  int closes = 0;
  // Good for one run: a promise gives out its future once and can be fulfilled once, so a test
  // that starts a second capture has to assign a new one first.
  std::promise<void> done;

  AudioSourceHooks hooks() {
    AudioSourceHooks h;
    // Inactive is tested before paused, so a session stopped during a pause still ends the thread.
    // Only the send answer carries a function, and its false result stands for a closed outgoing
    // queue.
    h.admit_chunk = [this] {
      if (!active) return AudioGate{AudioGate::Kind::inactive, {}};
      if (paused) return AudioGate{AudioGate::Kind::paused, {}};
      return AudioGate{AudioGate::Kind::send, [this](std::string frame) {
                         if (!queue_open) return false;
                         std::lock_guard lock(mutex);
                         frames.push_back(std::move(frame));
                         return true;
                       }};
    };
    h.session_active = [this] { return active.load(); };
    h.emit_level = [this](double level) {
      std::lock_guard lock(mutex);
      levels.push_back(level);
    };
    h.emit_no_signal = [this] {
      std::lock_guard lock(mutex);
      ++no_signal;
    };
    h.session_at_end = [this] { return SessionAtEnd{active.load(), [this] { ++closes; }}; };
    h.emit_capture_ended = [this] { ++failures; };
    h.finished = [this] { done.set_value(); };
    return h;
  }

  // A scripted build or start error does not fail this helper: preparing and starting still
  // succeed, and the error arrives later through the hooks.
  void start(FakeAudioInput::Script script = FakeAudioInput::Script(), MicCaptureTimings timings = {}) {
    input = std::make_shared<FakeAudioInput>(script);
    auto prepared = prepare_microphone(*input);
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(start_mic_capture(input, *prepared, hooks(), timings));
  }
  void wait_running() {
    while (!input->running()) std::this_thread::yield();
  }
  // Frames are taken by the capture thread; wait for `n` of them.
  void wait_frames(std::size_t n) {
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (frames.size() >= n) return;
      }
      // The lock is released before the sleep; otherwise the send function could hardly get in to
      // add the frame being waited for.
      std::this_thread::sleep_for(1ms);
    }
  }
  // The thread notices the cleared flag through the hooks. Once this returns, the results can be
  // read without the lock.
  void stop_and_join() {
    active = false;
    done.get_future().wait();
  }
};

TEST_F(CaptureFixture, ChunksBecomeAppendFramesWithLevels) {
  start(FakeAudioInput::Script(), MicCaptureTimings{20ms, 5000ms});
  wait_running();
  std::vector<float> full(8193 * 2, 1.0f);
  ASSERT_TRUE(input->deliver(full));
  // Amplitude 0 makes a chunk of pure silence, which must still be sent and reported with level 0.
  auto quiet = tone(48000, 2, 8193, 1000.0, 0.0);
  ASSERT_TRUE(input->deliver(quiet));
  wait_frames(2);
  stop_and_join();
  ASSERT_EQ(frames.size(), 2u);
  auto message = json::parse(frames[0]);
  EXPECT_EQ(message["type"], "input_audio_buffer.append");
  auto bytes = base64_decode(message["audio"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 4097u * 2);
  // Full scale is 32767, or 0x7fff, and goes out low byte first.
  EXPECT_EQ((*bytes)[0], 0xff);
  EXPECT_EQ((*bytes)[1], 0x7f);
  EXPECT_EQ(levels, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(no_signal, 0);
  EXPECT_EQ(input->streams_released(), 1);
}

TEST_F(CaptureFixture, PausedChunksAreDroppedAndCountAsAudio) {
  paused = true;
  // The chunk must come before the no-signal limit, counted from the start: a limit far above the
  // time a loaded machine under the sanitizers takes from the start to the delivery (50 ms was not).
  start(FakeAudioInput::Script(), MicCaptureTimings{10ms, 1000ms});
  wait_running();
  ASSERT_TRUE(input->deliver(std::vector<float>(8193 * 2, 0.5f)));
  // Past the limit, with several time-outs after it.
  std::this_thread::sleep_for(1100ms);
  stop_and_join();
  EXPECT_TRUE(frames.empty());
  // A paused chunk gives no level either, unlike one refused by a closed queue.
  EXPECT_TRUE(levels.empty());
  EXPECT_EQ(no_signal, 0);
}

TEST_F(CaptureFixture, SilentDeviceWarnsOnce) {
  start(FakeAudioInput::Script(), MicCaptureTimings{10ms, 30ms});
  wait_running();
  // Over six times the 30 ms limit, so a warning that repeated itself would be counted more than
  // once.
  std::this_thread::sleep_for(200ms);
  stop_and_join();
  EXPECT_EQ(no_signal, 1);
  EXPECT_EQ(failures, 0);
}

// The session stays active throughout, so the failed send is the only thing that can end the loop.
TEST_F(CaptureFixture, ClosedOutgoingQueueEndsTheLoop) {
  queue_open = false;
  start(FakeAudioInput::Script(), MicCaptureTimings{10ms, 5000ms});
  wait_running();
  ASSERT_TRUE(input->deliver(std::vector<float>(8193 * 2, 0.5f)));
  done.get_future().wait();  // ends without being stopped
  EXPECT_EQ(levels.size(), 1u);
  EXPECT_FALSE(input->running());
}

TEST_F(CaptureFixture, StreamFailuresGoToTheSession) {
  struct Case {
    std::optional<std::string> build, start;
  };
  for (auto c : {Case{"device busy", std::nullopt}, Case{std::nullopt, "not permitted"}}) {
    failures = 0;
    closes = 0;
    // The previous run has been waited for, so no thread still uses the old promise.
    done = {};
    FakeAudioInput::Script script;
    script.build_error = c.build;
    script.start_error = c.start;
    start(script);
    done.get_future().wait();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(input->running());
  }
  // After the session has ended the failure is silent.
  active = false;
  failures = closes = 0;
  done = {};
  FakeAudioInput::Script script;
  script.start_error = "not permitted";
  start(script);
  done.get_future().wait();
  EXPECT_EQ(failures + closes, 0);
}

// A stream that stops for good after it started (the device or the sound server went away) ends the
// session as a failed start does; an error the stream goes on after is only logged.
TEST_F(CaptureFixture, AStreamThatStopsForGoodEndsTheSession) {
  start(FakeAudioInput::Script(), MicCaptureTimings{10ms, 5000ms});
  wait_running();
  // An error after which the stream goes on: the next block must still become a frame, with no
  // failure reported.
  ASSERT_TRUE(input->report_error("peek failed"));
  ASSERT_TRUE(input->deliver(std::vector<float>(8193 * 2, 0.5f)));
  wait_frames(1);
  EXPECT_EQ(failures + closes, 0);
  ASSERT_TRUE(input->fail_stream("Entity killed"));
  auto ended = done.get_future();
  bool by_itself = ended.wait_for(10s) == std::future_status::ready;  // the guard keeps a miss from hanging
  if (!by_itself) {
    // Even when the check has failed, the thread must finish before the fixture is destroyed,
    // because its hooks would otherwise write into freed memory.
    active = false;
    ended.wait();
  }
  EXPECT_TRUE(by_itself) << "the capture went on after its stream ended";
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(input->streams_released(), 1);
}

}  // namespace
}  // namespace dorv::live
