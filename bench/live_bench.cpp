// The live session's local costs: a server event to its page events, a server event to its queued
// client message, and one second of audio through send_audio_chunk.
#include <benchmark/benchmark.h>

#include <string>

#include "live/realtime_protocol.hpp"
#include "live/session.hpp"

namespace {

using namespace dorv;

class NullDetector final : public live::QuestionDetector {
 public:
  void on_final_transcript(live::RealtimeState&, std::uint64_t, std::string) override {}
};
class NullAudio final : public live::LiveAudio {
 public:
  Status start_system_audio(const live::AudioStart&) override { return ok(); }
  Status start_microphone(const live::AudioStart&) override { return ok(); }
};

// Serialises every payload, as the shell does before it posts it to the web views.
class SerialisingHost final : public live::LiveHost {
 public:
  void emit(std::string_view, const ordered_json& payload) override {
    last = dump_json(payload);
    ++events;
  }
  void spawn(Task<void>) override {}
  asio::any_io_executor executor() override { return io.get_executor(); }
  Task<Status> run_blocking(std::function<Status()> job) override { co_return job(); }
  Task<Result<live::ServiceAnswer>> mint_realtime_session(std::string, json) override { co_return fail("none"); }
  Task<Status> report_realtime_usage(std::string, std::string, std::uint64_t) override { co_return ok(); }
  void spawn_usage_report(std::string, std::string, std::uint64_t) override {}
  std::optional<std::string> load_resume_context() override { return std::nullopt; }
  live::RealtimeEndpoint endpoint() override { return {}; }
  live::LiveAudio& audio() override { return audio_; }
  live::QuestionDetector& detector() override { return detector_; }

  asio::io_context io;
  std::string last;
  std::size_t events = 0;
  NullAudio audio_;
  NullDetector detector_;
};

struct Session {
  Session() : queue(live::OutgoingQueue::make()) {
    auto lock = state.lock();
    (*lock)->session_id = 1;
    (*lock)->is_active = true;
    (*lock)->ws_sender = queue.sender;
    (*lock)->current_question = "What is your experience with distributed systems?";
    (*lock)->session_instructions = std::string(2000, 'i');
  }
  SerialisingHost host;
  live::RealtimeState state;
  live::OutgoingQueue queue;
  live::ReaderSession reader{host, state, 1};
};

// A delta of an answer in progress: "realtime:response-delta" and "realtime:answer-chunk".
void BM_TextDeltaToPageEvents(benchmark::State& st) {
  Session s;
  const std::string delta = json{{"type", "response.output_text.delta"}, {"delta", "a few words "}}.dump();
  const std::string done = R"({"type":"response.done","response":{"usage":{"total_tokens":1}}})";
  std::size_t n = 0;
  for (auto _ : st) {
    live::handle_server_text(s.reader, delta);
    // Answers of about 80 deltas, as a spoken answer has.
    if (++n % 80 == 0) live::handle_server_text(s.reader, done);
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_TextDeltaToPageEvents);

void BM_TranscriptFinalToPageEvents(benchmark::State& st) {
  Session s;
  const std::string final_text =
      json{{"type", "conversation.item.input_audio_transcription.completed"},
           {"transcript", "So tell me about a project you are proud of. So tell me about a project you are proud of."}}
          .dump();
  for (auto _ : st) live::handle_server_text(s.reader, final_text);
}
BENCHMARK(BM_TranscriptFinalToPageEvents);

// "session.created" to the queued "session.update" (with 2,000 characters of instructions).
void BM_SessionCreatedToQueuedMessage(benchmark::State& st) {
  Session s;
  const std::string created = R"({"type":"session.created","session":{"id":"sess_1"}})";
  for (auto _ : st) {
    live::handle_server_text(s.reader, created);
    auto message = s.queue.receiver.try_receive();
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_SessionCreatedToQueuedMessage);

// One second of 24 kHz 16-bit mono audio in ten chunks, queued and taken off by the writer side.
void BM_OneSecondOfAudioThroughSendAudioChunk(benchmark::State& st) {
  Session s;
  const std::string chunk((4800 + 2) / 3 * 4, 'Q');  // base64 of 100 ms
  for (auto _ : st) {
    for (int i = 0; i < 10; ++i) {
      auto sent = live::send_audio_chunk(s.state, chunk);
      benchmark::DoNotOptimize(sent);
      auto message = s.queue.receiver.try_receive();
      benchmark::DoNotOptimize(message);
    }
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * 48000);
}
BENCHMARK(BM_OneSecondOfAudioThroughSendAudioChunk);

}  // namespace
