/*
 * Drives the realtime protocol code without a network and checks the results. Most tests feed
 * server JSON through a reader into handle_server_text, then compare three outputs: the events and
 * usage reports kept by the fake host, the messages queued on the fake session, and the shared
 * RealtimeState record. Tests seed that record in an inner scope so the lock is released before
 * the handler needs it. A reader acts on the record only while its session id matches the one
 * stored there. The first two tests need no session and check text cleaning and message building
 * directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "live/fake_live_host.hpp"
#include "live/realtime_protocol.hpp"
#include "live/session.hpp"
#include "service/test_env.hpp"
#include "support/run_task.hpp"
#include "support/test_support.hpp"

namespace dorv::live {
namespace {

using ::testing::ElementsAre;
using dorv::testing::FakeLiveHost;
using dorv::testing::FakeSession;
using dorv::testing::LiveEvent;

// Halves are compared with case and punctuation ignored, and the first half is kept as written:
// "One two three. One two three!" becomes "One two three." Short repeats without sentence marks,
// such as "yes yes", survive because people really say them.
TEST(TranscriptCleaning, DoubledTranscriptsAreHalvedAndOthersOnlyCollapsed) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "Hello. Hello. Bye." stays whole because its two halves differ, even though it contains a
  // repeated sentence. The "1.5" and "1,5" pair shows that punctuation inside a number does not
  // hide a doubling either.
  for (auto [in, out] : std::vector<Case>{
           {"Hello there. How are you? Hello there. How are you?", "Hello there. How are you?"},
           {"Hello. Hello. Bye.", "Hello. Hello. Bye."},
           {"tell me about it tell me about it", "tell me about it"},
           {"yes yes", "yes yes"},
           {"Why? why!", "Why?"},
           {"   \t\n ", ""},
           {"  So,\u00a0what   do you\tthink?  ", "So, what do you think?"},
           {"One two three. One two three!", "One two three."},
           {"Ça va? ÇA VA?", "Ça va?"},
           {"a b c a b d", "a b c a b d"},
           {"1.5 million. 1,5 million.", "1.5 million."},
           {"Wait... what? Wait... what?", "Wait... what?"},
       })
    EXPECT_EQ(remove_doubled_transcript(in), out) << in;
  // Letters outside ASCII must survive normalizing: the inverted question mark is dropped but the
  // accented letter stays.
  EXPECT_EQ(normalize_words("Hello, WORLD! ¿Qué?"), "hello world qué");
  // Unicode spaces count as whitespace, so the em space and the ideographic space are trimmed at
  // the ends and reduced to one plain space in between.
  EXPECT_EQ(collapse_whitespace("\u2003a\u2003 b \u3000"), "a b");
}

TEST(ClientMessages, SessionUpdateAndTheFixedMessages) {
  auto update = build_session_update("fr", "Be brief.");
  // Comparing parsed JSON rather than text keeps key order and spacing out of this check.
  EXPECT_EQ(update, json::parse(R"({"type":"session.update","session":{"type":"realtime","output_modalities":["text"],
    "audio":{"input":{"format":{"type":"audio/pcm","rate":24000},
      "turn_detection":{"type":"server_vad","threshold":0.5,"prefix_padding_ms":500,"silence_duration_ms":1300,
                        "create_response":false,"interrupt_response":false},
      "transcription":{"model":"whisper-1","language":"fr"}},
     "output":{"format":{"type":"audio/pcm","rate":24000},"voice":"alloy"}},
    "instructions":"Be brief."}})"));
  // The language "auto" is a marker, not a value to send: it makes the builder leave the language
  // key out.
  auto bare = build_session_update("auto", "");
  EXPECT_FALSE(bare["session"].contains("instructions"));
  EXPECT_FALSE(bare["session"]["audio"]["input"]["transcription"].contains("language"));
  EXPECT_EQ(build_session_update("", "x")["session"]["audio"]["input"]["transcription"]["language"], "");
  // Compared as exact text, so here the key order is part of the expectation.
  EXPECT_EQ(response_create(0), R"({"type":"response.create","response":{"output_modalities":["text"],"max_output_tokens":320}})");
  // The quote inside the payload must be escaped when the message is built; otherwise the parse
  // would fail or return a shortened audio string.
  EXPECT_EQ(json::parse(input_audio_append("AAE=\"")), (json{{"type", "input_audio_buffer.append"}, {"audio", "AAE=\""}}));
}

class ServerEvents : public ::testing::Test {
 protected:
  // Serializes the event first, so every test also passes through the handler's own parsing.
  void feed(const json& event) { handle_server_text(reader, event.dump()); }
  RealtimeSession& record() { return **held(); }
  std::optional<Guarded<RealtimeSession>::Lock> held() { return std::make_optional(std::move(*state.lock())); }
  std::vector<std::string> queued_types() {
    std::vector<std::string> out;
    for (auto& t : session.drain()) out.push_back(t == "<close>" ? t : json::parse(t)["type"].get<std::string>());
    return out;
  }

  FakeLiveHost host;
  // Must stay above session and reader: both are built from it, and members are initialized in
  // declaration order and destroyed in reverse.
  RealtimeState state;
  FakeSession session{state};
  // The id 7 has to equal the session id in the record, or the handler would treat this reader as
  // belonging to an older session.
  ReaderSession reader{host, state, 7};
};

TEST_F(ServerEvents, AnAnswerStreamsAndEndsWithUsageReported) {
  {
    // Starts the session total at 5 so that a running total can be told apart from the usage of
    // this one response.
    auto lock = state.lock();
    (*lock)->auth_token = "tok";
    (*lock)->reservation_id = "res-1";
    (*lock)->current_question = "Why Go?";
    (*lock)->response_in_flight = true;
    (*lock)->response_requested_at = std::chrono::steady_clock::now();
    (*lock)->session_total_tokens = 5;
  }
  // The two delta type names are handled alike and add to the same answer, so a mixed stream still
  // gives one text.
  feed({{"type", "response.output_text.delta"}, {"delta", "Because "}});
  feed({{"type", "response.text.delta"}, {"delta", "it is simple."}});
  feed({{"type", "response.done"}, {"response", {{"usage", {{"total_tokens", 40}}}}}});

  // The first delta produces four events, because it also opens the answer and records the
  // first-token time. The second gives only the raw delta and the chunk. The done event closes the
  // answer and sends metrics again.
  EXPECT_THAT(host.event_names(),
              ElementsAre("realtime:response-delta", "realtime:answer-start", "realtime:debug-metrics",
                          "realtime:answer-chunk", "realtime:response-delta", "realtime:answer-chunk",
                          "realtime:response-done", "realtime:answer-end", "realtime:debug-metrics"));
  EXPECT_EQ(host.events_named("realtime:answer-start")[0].payload, (ordered_json{{"question", "Why Go?"}}));
  // A chunk carries the whole answer so far, not just the newest piece, so a page can replace its
  // text instead of appending.
  EXPECT_EQ(dump_json(host.events_named("realtime:answer-chunk")[1].payload),
            R"({"accumulated":"Because it is simple.","question":"Why Go?"})");
  EXPECT_EQ(dump_json(host.events_named("realtime:answer-end")[0].payload),
            R"({"answer":"Because it is simple.","question":"Why Go?"})");
  // Index 1 is the metrics event sent at the end of the answer; index 0 came with the first token,
  // before a total time existed.
  auto metrics = host.events_named("realtime:debug-metrics")[1].payload;
  EXPECT_EQ(metrics.items().begin().key(), "sttMs");
  EXPECT_TRUE(metrics["firstTokenMs"].is_number_unsigned());
  EXPECT_TRUE(metrics["totalAnswerMs"].is_number_unsigned());
  EXPECT_GT(metrics["updatedAt"].get<std::uint64_t>(), 0u);
  // The report carries the session total, 5 + 40 = 45, not the 40 tokens of this response.
  EXPECT_THAT(host.spawned_reports(), ElementsAre(dorv::testing::UsageReport{"tok", "res-1", 45}));
  // Ending an answer resets the fields that belong to it, while the token total is kept for the
  // rest of the session.
  auto& s = record();
  EXPECT_FALSE(s.answer_in_progress);
  EXPECT_FALSE(s.response_in_flight);
  EXPECT_FALSE(s.response_requested_at);
  EXPECT_EQ(s.answer_text, "");
  EXPECT_EQ(s.session_total_tokens, 45u);
}

// Only a non-negative whole number counts as usage. Anything else leaves the total alone and sends
// no report, yet the done event still goes out.
TEST_F(ServerEvents, ResponseDoneUsageCases) {
  struct Case {
    const char* name;
    json usage;  // null: no usage key
    bool reservation;
    std::vector<dorv::testing::UsageReport> reports;
    std::uint64_t total;
  };
  // Zero is valid usage and is reported as 0, unlike a missing value. Without a reservation the 9
  // tokens are still added to the total, but there is nothing to report them against.
  const std::vector<Case> cases = {
      {"zero still reports", json{{"total_tokens", 0}}, true, {{"tok", "res", 0}}, 0},
      {"negative", json{{"total_tokens", -3}}, true, {}, 0},
      {"fraction", json{{"total_tokens", 2.5}}, true, {}, 0},
      {"text", json{{"total_tokens", "9"}}, true, {}, 0},
      {"no usage", nullptr, true, {}, 0},
      {"no reservation: counted, not reported", json{{"total_tokens", 9}}, false, {}, 9},
  };
  for (const auto& c : cases) {
    // A new record and host for each case keep totals and reports from carrying over into the next
    // one.
    RealtimeState fresh;
    FakeLiveHost local;
    {
      // No fake session is attached here, so the test itself marks the record active under id 7 to
      // match the reader below.
      auto lock = fresh.lock();
      (*lock)->session_id = 7;
      (*lock)->is_active = true;
      (*lock)->auth_token = "tok";
      if (c.reservation) (*lock)->reservation_id = "res";
    }
    ReaderSession r{local, fresh, 7};
    json response = json::object();
    if (!c.usage.is_null()) response["usage"] = c.usage;
    handle_server_text(r, json{{"type", "response.done"}, {"response", response}}.dump());
    EXPECT_EQ(local.spawned_reports(), c.reports) << c.name;
    EXPECT_EQ((*fresh.lock())->session_total_tokens, c.total) << c.name;
    // No delta came first, so no answer is open and neither an end event nor metrics follow.
    EXPECT_THAT(local.event_names(), ElementsAre("realtime:response-done")) << c.name;
  }
}

// A string message is passed on unchanged. A message of another type, such as 42, or an event
// without an error object falls back to the fixed text.
TEST_F(ServerEvents, ErrorAbandonsTheAnswerWithTheServersMessageOrTheFixedText) {
  for (auto [error, text] : std::vector<std::pair<json, std::string>>{
           {{{"message", "Rate limited"}}, "Rate limited"},
           {{{"message", ""}}, ""},
           {{{"message", 42}}, "Realtime API error"},
           {nullptr, "Realtime API error"}}) {
    // All cases share the fixture's host, so the events of the previous case must go before the
    // exact comparison below.
    host.clear_events();
    {
      auto lock = state.lock();
      (*lock)->answer_in_progress = true;
      (*lock)->answer_text = "half";
      (*lock)->response_in_flight = true;
    }
    json event = {{"type", "error"}};
    if (!error.is_null()) event["error"] = error;
    feed(event);
    // The error is the single event sent: the partial answer "half" is dropped without an
    // answer-end.
    EXPECT_EQ(host.events(), (std::vector<LiveEvent>{{"realtime:answer-error", text}}));
    auto& s = record();
    EXPECT_FALSE(s.answer_in_progress);
    EXPECT_FALSE(s.response_in_flight);
    EXPECT_EQ(s.answer_text, "");
  }
}

TEST_F(ServerEvents, TranscriptsAreEmittedCleanedAndHandedToDetection) {
  {
    // The speech-to-text time is measured from the last audio, so without this stamp sttMs would
    // have no starting point.
    auto lock = state.lock();
    (*lock)->last_audio_at = std::chrono::steady_clock::now();
  }
  // Deltas are forwarded untouched, spaces included; only completed transcripts are cleaned.
  feed({{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "  Hi  "}});
  feed({{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Why? why!"}});
  feed({{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "   "}});
  feed({{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", 5}});
  auto events = host.events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(dump_json(events[0].payload), R"({"text":"  Hi  ","isFinal":false})");
  EXPECT_EQ(dump_json(events[1].payload), R"({"text":"Why?","isFinal":true})");
  EXPECT_EQ(events[2].name, "realtime:debug-metrics");
  EXPECT_TRUE(events[2].payload["sttMs"].is_number_unsigned());
  EXPECT_EQ(dump_json(events[3].payload), R"({"text":"","isFinal":true})");
  // The detector gets the cleaned text, so "Why? why!" arrives as "Why?". A blank transcript is
  // still handed on, but the numeric one never is.
  EXPECT_THAT(host.detector_value.texts, ElementsAre("Why?", ""));
}

TEST_F(ServerEvents, SessionCreatedQueuesTheConfigurationAgainUnlessStopped) {
  (*state.lock())->session_instructions = "Be brief.";
  feed({{"type", "session.created"}});
  // Draining also empties the queue, so the check after the second event sees only what that event
  // added.
  ASSERT_EQ(session.drain(), std::vector<std::string>{session_update_text("Be brief.")});
  (*state.lock())->ws_sender.reset();
  feed({{"type", "session.created"}});
  // With the sender gone there is no queue to write to, and the event is dropped quietly.
  EXPECT_TRUE(session.drain().empty());
}

// Covers both halves of an answer arriving alone: an end with nothing open, and a start nobody
// asked for.
TEST_F(ServerEvents, ResponseDoneWithoutDeltaAndDeltaWithoutRequest) {
  feed({{"type", "response.done"}});
  EXPECT_THAT(host.event_names(), ElementsAre("realtime:response-done"));
  host.clear_events();
  feed({{"type", "response.text.delta"}, {"delta", "x"}});
  auto metrics = host.events_named("realtime:debug-metrics");
  ASSERT_EQ(metrics.size(), 1u);
  // The first-token time is null rather than zero because no request time was recorded to measure
  // from.
  EXPECT_TRUE(metrics[0].payload["firstTokenMs"].is_null());
  // With no current question in the record, the answer is shown under a fixed title.
  EXPECT_EQ(host.events_named("realtime:answer-start")[0].payload["question"], "Realtime question");
}

TEST_F(ServerEvents, MalformedFramesAreIgnored) {
  for (const char* frame : {"", "not json", "[1,2]", "{\"type\":3}", "{\"delta\":\"x\"}", "{\"type\":\"response.text.delta\"}",
                            "{\"type\":\"response.text.delta\",\"delta\":7}", "{\"type\":\"unknown.event\"}", "\"error\"",
                            "{\"type\":\"response.done\",\"response\":[]}"})
    handle_server_text(reader, frame);
  // The single event comes from the last frame: a done event is announced even when its response
  // is an array and holds no readable usage. The other frames lack a known type or a usable delta.
  EXPECT_THAT(host.event_names(), ElementsAre("realtime:response-done"));
}

TEST_F(ServerEvents, EndOfSessionClearsTheRecordOnceAndOnlyForItsOwnSession) {
  end_realtime_session(reader);
  EXPECT_FALSE(record().is_active);
  EXPECT_FALSE(record().ws_sender);
  EXPECT_THAT(host.event_names(), ElementsAre("realtime:disconnected"));

  // A newer session owns the record: the old reader neither touches it nor tells the pages.
  host.clear_events();
  // Takes over the same record under id 8, so the reader with id 7 is now stale.
  FakeSession newer(state, 8);
  end_realtime_session(reader);
  // Ownership is checked for each frame, not just at the end of a session, so late text cannot
  // open an answer in the newer one.
  feed({{"type", "response.text.delta"}, {"delta", "stale"}});
  EXPECT_TRUE(record().is_active);
  EXPECT_TRUE(record().ws_sender);
  EXPECT_FALSE(record().answer_in_progress);
  EXPECT_TRUE(host.events().empty());
}

// A stopped session's reader still reads until its socket ends: the transcripts still reach the
// pages (they end the note), nothing else does, and the record stays as the stop left it.
TEST_F(ServerEvents, AfterAStopOnlyTheTranscriptsGoOut) {
  {
    // Fills the fields that answers, reports and metrics depend on, so that silence later comes
    // from the stop and not from missing data.
    auto lock = state.lock();
    (*lock)->auth_token = "tok";
    (*lock)->reservation_id = "res";
    (*lock)->current_question = "Why Go?";
    (*lock)->response_requested_at = std::chrono::steady_clock::now();
    (*lock)->last_audio_at = std::chrono::steady_clock::now();
    (*lock)->session_instructions = "Be brief.";
  }
  ASSERT_TRUE(dorv::testing::run_task(stop_realtime_session(host, state)));
  // Removes the close request queued by the stop, so the later empty check covers only the late
  // events.
  EXPECT_EQ(session.drain(), std::vector<std::string>{"<close>"});
  feed({{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "What"}});
  feed({{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "What is Go?"}});
  feed({{"type", "response.output_text.delta"}, {"delta", "Go is"}});
  feed({{"type", "response.done"}, {"response", {{"usage", {{"total_tokens", 10}}}}}});
  feed({{"type", "error"}, {"error", {{"message", "late"}}}});
  feed({{"type", "session.created"}});

  // No metrics follow the final transcript, although a last-audio time was set before the stop.
  EXPECT_THAT(host.event_names(), ElementsAre("realtime:transcript-delta", "realtime:transcript-final"));
  EXPECT_TRUE(host.detector_value.texts.empty());
  // The 10 tokens of the late done event are neither reported nor, as checked below, added to the
  // total.
  EXPECT_TRUE(host.spawned_reports().empty());
  EXPECT_TRUE(session.drain().empty());
  EXPECT_EQ(*get_recent_transcript(state), ordered_json::array());
  {
    auto& s = record();
    EXPECT_FALSE(s.is_active || s.answer_in_progress || s.response_in_flight || s.current_question);
    EXPECT_EQ(s.answer_text, "");
    EXPECT_EQ(s.session_total_tokens, 0u);
    EXPECT_FALSE(s.stt_ms || s.first_token_ms || s.total_answer_ms);
    EXPECT_EQ(s.metrics_updated_at, 0u);
  }
  // Its end still reaches the pages: no newer session has taken the record.
  end_realtime_session(reader);
  EXPECT_EQ(host.event_names().back(), "realtime:disconnected");
}

TEST_F(ServerEvents, MetricsAreStampedByTheReplaceableClock) {
  {
    // Durations use the steady clock, so replacing the wall clock below changes only the updatedAt
    // stamp.
    auto lock = state.lock();
    (*lock)->current_question = "Why Go?";
    (*lock)->response_requested_at = std::chrono::steady_clock::now();
  }
  // The trailing 123 shows that the stamp keeps milliseconds and is not rounded to seconds.
  clock::set_source([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)); });
  feed({{"type", "response.output_text.delta"}, {"delta", "Because"}});
  // A clock before 1970 stamps 0.
  clock::set_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(-5)); });
  feed({{"type", "response.done"}});
  // The source is global, so it is restored before the ASSERT below, which could leave the test
  // early and pass the fake time on to other tests.
  clock::set_source({});
  auto metrics = host.events_named("realtime:debug-metrics");
  ASSERT_EQ(metrics.size(), 2u);
  EXPECT_EQ(metrics[0].payload["updatedAt"], 1'700'000'000'123u);
  // The stamp is unsigned, so a negative time has to be clamped or it would wrap to a huge number.
  EXPECT_EQ(metrics[1].payload["updatedAt"], 0u);
}

TEST_F(ServerEvents, PoisonedRecordSkipsItsChangesButEmitsStand) {
  try {
    auto held = state.lock();
    // Throwing while the lock is held poisons the record, and later attempts to lock it report
    // failure.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  feed({{"type", "response.text.delta"}, {"delta", "x"}});
  feed({{"type", "error"}});
  // The raw delta and the error text need nothing from the record and still go out. The
  // answer-start, metrics and chunk events that normally follow a first delta are built from it,
  // so they are missing.
  EXPECT_THAT(host.event_names(), ElementsAre("realtime:response-delta", "realtime:answer-error"));
}

}  // namespace
}  // namespace dorv::live
