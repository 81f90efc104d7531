// Question detection per final transcript, and the audio paths per second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <numbers>

#include "live/mic_capture.hpp"
#include "live/question_detection.hpp"

namespace {

using namespace dorv::live;

// Times the work done on one final transcript and on one second of audio, without a network or a
// sound device. The transcript benchmarks cycle through these texts, first through the local
// question rules alone, then with a record that keeps its history from pass to pass. The audio
// benchmarks build their input before the timed loop, then cut it into blocks and turn them into
// levels and append frames.
const char* kTranscripts[] = {
    "So what did you build at your last company? And how did you test it?",
    "We spent most of last year moving the billing system to a new database and it took much longer than we "
    "planned because the old schema had grown over ten years and nobody fully understood the invoices part",
    "Okay, thanks, that makes sense.",
    "Tu peux m'expliquer comment tu as géré la migration. Pourquoi ce choix de base de données",
};

void BM_LocalRulesPerTranscript(benchmark::State& state) {
  std::optional<std::string> current = std::string("What is your experience with Kubernetes clusters?");
  std::size_t i = 0;
  for (auto _ : state) {
    const char* text = kTranscripts[i++ % std::size(kTranscripts)];
    benchmark::DoNotOptimize(local_question_candidate(text, current));
  }
}
BENCHMARK(BM_LocalRulesPerTranscript);

struct Sender {};
// Passed to both record_final_transcript and decide_promotion, which reach its fields by name, so
// a renamed field breaks the build.
struct Record {
  bool is_paused = false, answer_in_progress = false, response_in_flight = false;
  std::optional<DetectionTime> response_requested_at, last_promotion_at;
  std::optional<std::string> current_question, last_promoted_question, auth_token;
  std::deque<std::string> recent_transcripts;
  std::string recent_transcript_text;
  // Holds a value from the start, unlike the other optionals here, which start empty.
  std::optional<Sender> ws_sender = Sender{};
  std::uint32_t max_output_tokens = 0;
};

// Recording in the history, the local rules and the promotion filter: the work of one transcript
// that needs no network.
void BM_DetectionPerTranscript(benchmark::State& state) {
  Record record;
  auto now = DetectionTime{} + std::chrono::hours(1);
  std::size_t i = 0;
  for (auto _ : state) {
    const char* text = kTranscripts[i++ % std::size(kTranscripts)];
    auto input = record_final_transcript(record, trim(text));
    auto candidate = local_question_candidate(input->trimmed, input->current_question);
    // Simulated time: each pass moves on 3 s however fast the loop runs, so the same text returns
    // after four passes, 12 s later.
    now += std::chrono::seconds(3);
    if (candidate) benchmark::DoNotOptimize(decide_promotion(record, *candidate, now));
  }
}
BENCHMARK(BM_DetectionPerTranscript);

// One second of 48 kHz stereo float samples in, base64 append frames out, in blocks of 10 ms as
// the audio system delivers them.
void BM_MicPathPerSecond(benchmark::State& state) {
  auto rate = static_cast<std::uint32_t>(state.range(0));
  std::uint16_t channels = 2;
  std::vector<float> second(static_cast<std::size_t>(rate) * channels);
  // Integer division gives both samples of a stereo pair the same instant: i = 6 and i = 7 both
  // use frame 3.
  for (std::size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i / channels) / rate));
  // Counted in floats, not frames: 48000 / 100 * 2 = 960, and 882 at 44100, so either rate makes
  // exactly 100 blocks.
  std::size_t block = rate / 100 * channels;
  auto queue = std::make_shared<MicChunkQueue>(64);
  MicSampler sampler(queue, channels, rate);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += block) {
      sampler.on_mic_samples(std::span<const float>(second.data() + at, std::min(block, second.size() - at)));
      // Empties the queue after each block without waiting, since one block need not give exactly
      // one chunk.
      for (;;) {
        auto got = queue->receive_for(std::chrono::milliseconds(0));
        auto* chunk = std::get_if<PcmChunk>(&got);
        if (!chunk) break;
        benchmark::DoNotOptimize(pcm_level(*chunk));
        auto frame = audio_append_frame(std::span<const std::int16_t>(*chunk));
        bytes += frame.size();
        benchmark::DoNotOptimize(frame);
      }
    }
  }
  // Each iteration is one second of audio, so the total divided by the iterations is bytes per
  // second.
  state.counters["frame_bytes_per_s_of_audio"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MicPathPerSecond)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

// One second of helper output (48,000 bytes) in reads of 8,192 bytes: level and frame.
void BM_HelperPathPerSecond(benchmark::State& state) {
  std::vector<std::uint8_t> second(48000);
  // The cast keeps the low byte: i = 7 gives 259, stored as 3.
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 37);
  for (auto _ : state) {
    // Five full reads cover 40,960 bytes and the sixth takes the remaining 7,040.
    for (std::size_t at = 0; at < second.size(); at += 8192) {
      std::span<const std::uint8_t> read(second.data() + at, std::min<std::size_t>(8192, second.size() - at));
      benchmark::DoNotOptimize(pcm_bytes_level(read));
      benchmark::DoNotOptimize(audio_append_frame(read));
    }
  }
}
BENCHMARK(BM_HelperPathPerSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
