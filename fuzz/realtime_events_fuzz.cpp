// Feeds any sequence of server frames (split at 0xFF bytes) to one session's event handler. The
// handler must not crash, must keep its answer fields consistent, and the end of the session must
// leave the record free for the next opening.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "live/realtime_protocol.hpp"

namespace {

using namespace dorv;

// Plays one session's life in memory against a host that does no real work. The entry point fills
// in a RealtimeState as if a session were open, passes the input to the handler piece by piece,
// tests the record after each piece and then ends the session. The record is shared with the
// handler, so the entry point lets go of its lock before each call into it.
class NullDetector final : public live::QuestionDetector {
 public:
  void on_final_transcript(live::RealtimeState&, std::uint64_t, std::string) override {}
};

class NullAudio final : public live::LiveAudio {
 public:
  Status start_system_audio(const live::AudioStart&) override { return ok(); }
  Status start_microphone(const live::AudioStart&) override { return ok(); }
};

class CheckingHost final : public live::LiveHost {
 public:
  // The text is thrown away; making it exercises serialisation with whatever a frame put into the
  // payload.
  void emit(std::string_view, const ordered_json& payload) override { (void)dump_json(payload); }
  void spawn(Task<void>) override {}
  asio::any_io_executor executor() override { return io.get_executor(); }
  // Runs the job inline, within the coroutine, with no other thread involved.
  Task<Status> run_blocking(std::function<Status()> job) override { co_return job(); }
  Task<Result<live::ServiceAnswer>> mint_realtime_session(std::string, json) override { co_return fail("none"); }
  Task<Status> report_realtime_usage(std::string, std::string, std::uint64_t) override { co_return ok(); }
  void spawn_usage_report(std::string, std::string, std::uint64_t) override { ++reports; }
  std::optional<std::string> load_resume_context() override { return std::nullopt; }
  live::RealtimeEndpoint endpoint() override { return {}; }
  live::LiveAudio& audio() override { return audio_; }
  live::QuestionDetector& detector() override { return detector_; }

  asio::io_context io;
  int reports = 0;
  NullAudio audio_;
  NullDetector detector_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckingHost host;
  live::RealtimeState state;
  auto queue = live::OutgoingQueue::make();
  {
    // The inner block releases this lock before the first frame is handled. The session id set
    // here is the one ReaderSession gets below.
    auto lock = state.lock();
    auto& s = **lock;
    s.session_id = 1;
    s.is_active = true;
    s.ws_sender = queue.sender;
    s.auth_token = "token";
    s.reservation_id = "reservation";
    s.current_question = "Question?";
    s.session_instructions = "instructions";
  }
  live::ReaderSession session{host, state, 1};
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    // 0xFF never occurs in valid UTF-8, so splitting there costs no valid text. "a", 0xFF, "b"
    // gives two frames; two separators in a row give an empty one, while a trailing separator adds
    // none.
    auto cut = input.find('\xff');
    live::handle_server_text(session, input.substr(0, cut));
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    // Empties the queue after each frame, so that outgoing messages do not pile up over a long
    // input.
    while (queue.receiver.try_receive()) {
    }
    auto lock = state.lock();
    if (!lock) std::abort();
    const auto& s = **lock;
    // Answer text may exist only while an answer is in progress, and a request time only while a
    // response is in flight.
    if (!s.answer_in_progress && !s.answer_text.empty()) std::abort();
    if (s.response_requested_at && !s.response_in_flight) std::abort();
  }
  live::end_realtime_session(session);
  auto lock = state.lock();
  if (!lock) std::abort();
  if ((*lock)->is_active || (*lock)->ws_sender || (*lock)->opening) std::abort();
  return 0;
}
