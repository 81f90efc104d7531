/*
 * Drives the session commands directly against a RealtimeState, without a server. FakeSession puts
 * a queue in the record and FakeLiveHost collects events and usage reports; the table tests set
 * the record's flags, run one command and compare what was queued, what was announced and what the
 * record holds afterwards. The last test leaves the commands and runs the outgoing queue itself
 * under several threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "live/fake_live_host.hpp"
#include "live/realtime_protocol.hpp"
#include "live/session.hpp"
#include "support/run_task.hpp"

namespace dorv::live {
namespace {

using ::testing::ElementsAre;
using dorv::testing::FakeLiveHost;
using dorv::testing::FakeSession;

const std::string kAppend = R"({"type":"input_audio_buffer.append","audio":"AAA="})";

// The exception leaves while the guard is held, so the guard is destroyed during unwinding and the
// state stays marked: later commands return kPoisonedLock instead of using the record.
void poison(RealtimeState& state) {
  try {
    auto held = state.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
}

TEST(SendAudioChunk, Cases) {
  struct Case {
    const char* name;
    bool session;         // a queue in the record
    bool active;
    bool paused;
    bool receiver_gone;
    std::string audio;
    std::optional<std::string> error;
    std::vector<std::string> queued;
    bool stamped;
  };
  // Without a session or during a pause the chunk is dropped, the call still succeeds and no time
  // is stamped. Once the session is active and not paused, the stamp is set even when sending
  // fails, so last_audio_at tells when audio came in, not that it was delivered.
  const std::vector<Case> cases = {
      {"queued unchanged", true, true, false, false, "AAA=", std::nullopt, {kAppend}, true},
      {"empty text is still an append", true, true, false, false, "", std::nullopt,
       {R"({"type":"input_audio_buffer.append","audio":""})"}, true},
      {"no session", false, false, false, false, "AAA=", std::nullopt, {}, false},
      {"paused", true, true, true, false, "AAA=", std::nullopt, {}, false},
      {"active without a queue", false, true, false, false, "AAA=", "No active WebSocket", {}, true},
      {"closed queue", true, true, false, true, "AAA=", "channel closed", {}, true},
  };
  for (const auto& c : cases) {
    RealtimeState state;
    std::optional<FakeSession> session;
    if (c.session) session.emplace(state);
    {
      auto lock = state.lock();
      (*lock)->is_active = c.active;
      (*lock)->is_paused = c.paused;
    }
    std::vector<std::string> queued;
    if (c.receiver_gone) {
      // The record gets the sender of a second queue whose receiver is destroyed at once, so the
      // send fails with "channel closed". The FakeSession's own queue is then out of use and is
      // not drained below.
      OutgoingQueue other = OutgoingQueue::make();
      (*state.lock())->ws_sender = other.sender;
      { auto gone = std::move(other.receiver); }
    }
    auto result = send_audio_chunk(state, c.audio);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
    if (session && !c.receiver_gone) queued = session->drain();
    EXPECT_EQ(queued, c.queued) << c.name;
    EXPECT_EQ((*state.lock())->last_audio_at.has_value(), c.stamped) << c.name;
  }
  RealtimeState broken;
  poison(broken);
  EXPECT_EQ(send_audio_chunk(broken, "AAA=").error(), kPoisonedLock);
}

TEST(PauseRealtimeSession, Cases) {
  struct Case {
    const char* name;
    bool session;
    bool in_flight;
    bool streaming;
    std::vector<std::string> queued;
    std::vector<std::string> events;
  };
  // Two flags act independently: response_in_flight adds the cancel, which must come before the
  // clear, and answer_in_progress adds the event. Without a session nothing can be queued, yet the
  // interruption is still announced.
  const std::vector<Case> cases = {
      {"idle session: only a clear", true, false, false, {kInputAudioClear}, {}},
      {"outstanding response: cancel then clear", true, true, false, {kResponseCancel, kInputAudioClear}, {}},
      {"streaming answer", true, true, true, {kResponseCancel, kInputAudioClear}, {"realtime:answer-interrupted"}},
      {"no session", false, true, true, {}, {"realtime:answer-interrupted"}},
  };
  for (const auto& c : cases) {
    FakeLiveHost host;
    RealtimeState state;
    std::optional<FakeSession> session;
    if (c.session) session.emplace(state);
    {
      // The request time and the text are filled in for all rows, so the checks below show that
      // the time is cleared regardless, the text only with a streaming answer.
      auto lock = state.lock();
      (*lock)->response_in_flight = c.in_flight;
      (*lock)->response_requested_at = std::chrono::steady_clock::now();
      (*lock)->answer_in_progress = c.streaming;
      (*lock)->answer_text = "so far";
    }
    ASSERT_TRUE(pause_realtime_session(host, state)) << c.name;
    EXPECT_EQ(session ? session->drain() : std::vector<std::string>{}, c.queued) << c.name;
    EXPECT_EQ(host.event_names(), c.events) << c.name;
    auto lock = state.lock();
    EXPECT_TRUE((*lock)->is_paused) << c.name;
    EXPECT_FALSE((*lock)->response_in_flight) << c.name;
    EXPECT_FALSE((*lock)->response_requested_at) << c.name;
    EXPECT_FALSE((*lock)->answer_in_progress) << c.name;
    EXPECT_EQ((*lock)->answer_text, c.streaming ? "" : "so far") << c.name;
  }
}

TEST(ResumeAndRecentTranscript, Cases) {
  RealtimeState state;
  FakeLiveHost host;
  ASSERT_TRUE(pause_realtime_session(host, state));  // idle pause sticks
  EXPECT_TRUE((*state.lock())->is_paused);
  ASSERT_TRUE(resume_realtime_session(state));
  EXPECT_FALSE((*state.lock())->is_paused);

  EXPECT_EQ(*get_recent_transcript(state), ordered_json::array());
  (*state.lock())->recent_transcripts = {"first", "second"};
  EXPECT_EQ(dump_json(*get_recent_transcript(state)), R"(["first","second"])");

  // Poisoning comes last because the state stays unusable from here on.
  poison(state);
  EXPECT_EQ(resume_realtime_session(state).error(), kPoisonedLock);
  EXPECT_EQ(get_recent_transcript(state).error(), kPoisonedLock);
  EXPECT_EQ(pause_realtime_session(host, state).error(), kPoisonedLock);
}


TEST(StopRealtimeSession, Cases) {
  struct Case {
    const char* name;
    bool session;
    std::optional<std::string> token;
    std::optional<std::string> reservation;
    bool helper;
    std::vector<std::string> queued;
    std::vector<dorv::testing::UsageReport> reports;
  };
  // The close message hangs on the queue, the usage report on the token and the reservation. A
  // session the server ended has no queue left but still owes the report of its 12 tokens.
  const std::vector<Case> cases = {
      {"running session", true, "tok", "res", true, {"<close>"}, {{"tok", "res", 12}}},
      {"no reservation: no report", true, "tok", std::nullopt, false, {"<close>"}, {}},
      {"ended by the server: report without close", false, "tok", "res", false, {}, {{"tok", "res", 12}}},
      {"idle", false, std::nullopt, std::nullopt, false, {}, {}},
  };
  for (const auto& c : cases) {
    FakeLiveHost host;
    RealtimeState state;
    std::optional<FakeSession> session;
    if (c.session) session.emplace(state);
    dorv::testing::ProbingHelper::Counts kills;
    {
      auto lock = state.lock();
      auto& s = **lock;
      s.auth_token = c.token;
      s.reservation_id = c.reservation;
      s.session_total_tokens = 12;
      s.is_paused = true;
      s.answer_in_progress = true;
      s.recent_transcripts = {"a"};
      s.max_output_tokens = 600;
      // The helper records whether the record's lock was free when it was killed. The stop
      // therefore has to take it out of the record first and kill it after unlocking.
      if (c.helper) s.audio_helper = std::make_unique<dorv::testing::ProbingHelper>(state, kills);
    }
    auto result = dorv::testing::run_task(stop_realtime_session(host, state));
    EXPECT_TRUE(result) << c.name;
    EXPECT_EQ(session ? session->drain() : std::vector<std::string>{}, c.queued) << c.name;
    EXPECT_EQ(host.awaited_reports(), c.reports) << c.name;
    // The counts are read only after this join, when the probes have finished.
    kills.join();
    EXPECT_EQ(kills.kills, c.helper ? 1 : 0) << c.name;
    EXPECT_EQ(kills.unlocked, kills.kills.load()) << c.name << ": killed under the record's lock";
    EXPECT_TRUE(host.events().empty()) << c.name;
    // Read before the lock below is taken, since this command locks the record itself.
    EXPECT_EQ(*get_recent_transcript(state), ordered_json::array());
    auto lock = state.lock();
    auto& s = **lock;
    EXPECT_FALSE(s.is_active || s.is_paused || s.answer_in_progress || s.ws_sender || s.auth_token || s.reservation_id ||
                 s.audio_helper)
        << c.name;
    EXPECT_EQ(s.session_total_tokens, 0u);
    EXPECT_EQ(s.max_output_tokens, 0u);
    EXPECT_TRUE(s.recent_transcripts.empty());
  }
}

TEST(StopRealtimeSession, ClosesTheQueueOnceTheLastSenderIsGone) {
  FakeLiveHost host;
  RealtimeState state;
  FakeSession session(state);
  { auto drop = std::move(session.queue.sender); }
  // With the test's own copy gone, the record holds the last sender; letting go of it in the stop
  // is what closes the queue behind the close message.
  ASSERT_TRUE(dorv::testing::run_task(stop_realtime_session(host, state)));
  EXPECT_THAT(session.drain(), ElementsAre("<close>"));
  EXPECT_TRUE(session.queue.receiver.closed_and_empty());
  // A second stop finds nothing to close.
  ASSERT_TRUE(dorv::testing::run_task(stop_realtime_session(host, state)));
}

TEST(OutgoingQueue, ReceiverGetsEverythingInOrderThenLearnsItClosed) {
  auto queue = OutgoingQueue::make();
  Runtime runtime(2, 1);
  std::vector<std::string> got;
  std::atomic<bool> ended{false};
  // The coroutine takes references as parameters instead of capturing them: the lambda is a
  // temporary, and captures would be gone when the coroutine resumes later, while parameters live
  // in its frame.
  runtime.spawn([](OutgoingReceiver& receiver, std::vector<std::string>& got, std::atomic<bool>& ended) -> Task<void> {
    while (auto m = co_await receiver.receive()) got.push_back(m->text);
    ended = true;
  }(queue.receiver, got, ended));
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([sender = queue.sender, p] {
      for (int i = 0; i < 500; ++i) ASSERT_TRUE(sender.send(OutgoingMessage::text_frame(std::to_string(p * 1000 + i))));
    });
  // The producers' sender copies go with their lambdas. Once the last sender below is destroyed
  // too, receive() yields nothing and the loop ends.
  for (auto& t : producers) t.join();
  { auto last = std::move(queue.sender); }
  // got has no lock of its own, so it is read only after the coroutine has finished.
  runtime.wait_idle();
  ASSERT_TRUE(ended);
  ASSERT_EQ(got.size(), 2000u);
  std::vector<int> next(4, 0);
  for (auto& text : got) {  // each producer's messages keep their order
    int v = std::stoi(text);
    // The text "2007" is message 7 of producer 2 and must find next[2] at 7. Messages of different
    // producers may mix.
    EXPECT_EQ(v % 1000, next[v / 1000]++);
  }
}

}  // namespace
}  // namespace dorv::live
