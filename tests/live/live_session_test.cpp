// A whole session against the stand-in web service and the stand-in realtime server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "live/live_fixture.hpp"

namespace dorv::live {
namespace {

using ::testing::ElementsAre;
using dorv::testing::RealtimeConnection;
using dorv::testing::RealtimeFrame;

// Adds a scripted server to the live fixture. Tests set the script, the audio chunks and the drop
// flag before start(), because the audio source copies its chunks when it starts and the server
// may answer at once.
class LiveSession : public dorv::testing::LiveFixture {
 protected:
  // The realtime server's script: after three audio chunks it hears a doubled question, and it
  // answers every "response.create" in three deltas unless told to drop the link mid-answer.
  void script_server() {
    realtime.on_text([this](RealtimeConnection& c, const RealtimeFrame& frame) {
      auto type = frame.type();
      // The type is tested first, so only audio frames are counted. Counting per connection lets a
      // second session reach its own third chunk, and comparing with exactly 3 triggers the
      // question once per connection.
      if (type == "input_audio_buffer.append" && ++appends[c.index()] == 3) {
        c.send_event({{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "What is"}});
        // Holds the question twice, with a double space and different capitals. The test expects a
        // single "What is Go?", so this input exercises both whitespace clean-up and removal of
        // the repetition.
        c.send_event({{"type", "conversation.item.input_audio_transcription.completed"},
                      {"transcript", "What is  Go? what is Go?"}});
      }
      if (type == "response.create") {
        c.send_event({{"type", "response.output_text.delta"}, {"delta", "Go is "}});
        // Reads and clears the flag in one step, so the link drops once and the next session gets
        // its full answer. The flag is atomic because the test thread sets it and the server's
        // thread reads it.
        if (drop_mid_answer.exchange(false)) {
          c.drop();
          return;
        }
        // A binary frame and broken JSON arrive in the middle of the answer. The client must skip
        // both without ending the session or disturbing the accumulated text.
        c.send_binary(std::string("\x00\x01\x02", 3));
        c.send_text("{not json");
        c.send_event({{"type", "response.output_text.delta"}, {"delta", "a language"}});
        c.send_event({{"type", "response.output_text.delta"}, {"delta", "."}});
        c.send_event({{"type", "response.done"}, {"response", {{"usage", {{"total_tokens", 30}}}}}});
      }
    });
  }

  // Frames from all connections are recorded together, so they are filtered by index: 0 is the
  // first session of a test, 1 the next.
  std::vector<std::string> appended_audio(std::size_t connection) {
    std::vector<std::string> out;
    for (auto& f : realtime.frames_of_type("input_audio_buffer.append"))
      if (f.connection == connection) out.push_back(f.json_value()["audio"]);
    return out;
  }

  std::map<std::size_t, int> appends;  // touched on the server's thread only
  std::atomic<bool> drop_mid_answer{false};
};

TEST_F(LiveSession, OpenListenAnswerReportStop) {
  script_server();
  audio->chunks = {"AAAA", "AQAB", "AgAC"};
  ASSERT_TRUE(start().result);

  // The answer's end comes last in the script, so once it is seen the earlier events exist and can
  // be read by index below.
  ASSERT_TRUE(wait_event("realtime:answer-end"));
  // Audio went out in the order the source produced it, after the configuration.
  EXPECT_THAT(appended_audio(0), ElementsAre("AAAA", "AQAB", "AgAC"));
  auto frames = realtime.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].type(), "session.update");

  EXPECT_EQ(dump_json(f.shell.events_named("realtime:transcript-delta")[0].payload), R"({"text":"What is","isFinal":false})");
  EXPECT_EQ(dump_json(f.shell.events_named("realtime:transcript-final")[0].payload),
            R"({"text":"What is Go?","isFinal":true})");
  EXPECT_EQ(f.shell.events_named("realtime:question-promoted")[0].payload["question"], "What is Go?");
  auto create = realtime.frames_of_type("response.create");
  ASSERT_EQ(create.size(), 1u);
  // No context was set, so the default limit of 320 applies.
  EXPECT_EQ(create[0].json_value()["response"]["max_output_tokens"], 320);

  std::vector<std::string> chunks;
  for (auto& e : f.shell.events_named("realtime:answer-chunk")) chunks.push_back(e.payload["accumulated"]);
  // Each event carries the whole answer so far, not just the new piece, which lets a page replace
  // its text instead of appending.
  EXPECT_THAT(chunks, ElementsAre("Go is ", "Go is a language", "Go is a language."));
  EXPECT_EQ(dump_json(f.shell.events_named("realtime:answer-end")[0].payload),
            R"({"answer":"Go is a language.","question":"What is Go?"})");
  EXPECT_EQ(f.shell.events_named("realtime:answer-start")[0].payload["question"], "What is Go?");

  // The usage of the response is reported with the reservation, then once more at stop.
  ASSERT_TRUE(service.wait_for("/api/ai/openai/realtime-session/usage", 1));
  auto usage = service.received("/api/ai/openai/realtime-session/usage");
  EXPECT_EQ(usage[0].json_body(), (json{{"model", "gpt-realtime-mini"}, {"reservationId", "res-1"}, {"totalTokens", 30}}));
  EXPECT_EQ(usage[0].header("authorization"), "Bearer good-token");

  ASSERT_TRUE(stop().result);
  // Read without waiting: stop has to finish its own usage report before it returns, so the second
  // request must already be here.
  EXPECT_EQ(service.received("/api/ai/openai/realtime-session/usage").size(), 2u);
  ASSERT_TRUE(realtime.wait_until([](auto& frames) { return !frames.empty() && frames.back().kind == RealtimeFrame::Kind::close; }));
  ASSERT_TRUE(wait_event("realtime:disconnected"));
  EXPECT_FALSE(active());
  EXPECT_EQ(count("realtime:disconnected"), 1u);
}

TEST_F(LiveSession, ServerDropsTheLinkMidAnswerThenANewSessionAnswers) {
  script_server();
  drop_mid_answer = true;
  audio->chunks = {"AAAA", "AQAB", "AgAC"};
  ASSERT_TRUE(start().result);
  ASSERT_TRUE(wait_event("realtime:disconnected"));
  // The answer began but must not be reported as ended, since its text was cut off after "Go is ".
  EXPECT_EQ(count("realtime:answer-start"), 1u);
  EXPECT_EQ(count("realtime:answer-end"), 0u);
  EXPECT_FALSE(active());
  // The pages never call stop here; the next start must still open a clean session.
  audio->join();
  // Clears the first session's events after its audio thread has finished, so that the waits and
  // the index 0 below refer to the second session.
  f.shell.clear_events();
  ASSERT_TRUE(start().result);
  ASSERT_TRUE(wait_event("realtime:answer-end"));
  EXPECT_EQ(dump_json(f.shell.events_named("realtime:answer-end")[0].payload),
            R"({"answer":"Go is a language.","question":"What is Go?"})");
  EXPECT_THAT(appended_audio(1), ElementsAre("AAAA", "AQAB", "AgAC"));
  ASSERT_TRUE(stop().result);
}

TEST_F(LiveSession, ADeadLinkDuringStopStillEndsTheSession) {
  ASSERT_TRUE(start().result);
  // Opening a session sends two updates. Waiting for both makes sure the link is fully set up
  // before it goes silent.
  ASSERT_TRUE(realtime.wait_for_type("session.update", 2));
  realtime.connection(0)->go_silent();
  ASSERT_TRUE(stop().result);
  // The server never answers the close: the reader gives up after its wait and ends the session.
  ASSERT_TRUE(wait_event("realtime:disconnected"));
  EXPECT_FALSE(active());
  ASSERT_TRUE(start().result);  // and the next one opens
  ASSERT_TRUE(stop().result);
}

TEST_F(LiveSession, ASilentLinkEndsTheSessionAtTheIdleLimit) {
  // Must be set before start(). The fixture's 30 seconds would outlast the 10-second guard of
  // wait_event, and the test would fail by timing out.
  services->endpoint->idle_limit = std::chrono::milliseconds(400);
  ASSERT_TRUE(start().result);
  ASSERT_TRUE(realtime.wait_for_type("session.update", 2));
  realtime.connection(0)->go_silent();
  ASSERT_TRUE(wait_event("realtime:disconnected"));
  EXPECT_FALSE(active());
}

TEST_F(LiveSession, AStaleReaderLeavesTheNewerSessionAlone) {
  // Longer than the test runs, so the old reader is still waiting when the second session takes
  // over the record. With the fixture's 300 milliseconds it could finish by itself first, and the
  // overlap would not be tested.
  services->endpoint->close_wait = std::chrono::seconds(30);
  ASSERT_TRUE(start().result);
  ASSERT_TRUE(realtime.wait_for_type("session.update", 2));
  realtime.connection(0)->go_silent();
  ASSERT_TRUE(stop().result);
  ASSERT_TRUE(start().result);  // while the old reader still waits for its close
  realtime.connection(0)->drop();  // the old link ends only once the newer session has the record
  ASSERT_TRUE(realtime.wait_closed(0));
  // Counts across both connections: two updates from the first session and two from the second.
  ASSERT_TRUE(realtime.wait_for_type("session.update", 4));
  // The old link has ended; the newer session is untouched and no "disconnected" went out.
  EXPECT_TRUE(eventually([&] { return with_record([](const RealtimeSession& s) { return s.is_active; }); }));
  // The old reader has to notice that the record now belongs to another session. Otherwise it
  // would mark the new one inactive and announce a disconnect.
  EXPECT_EQ(count("realtime:disconnected"), 0u);
  auto reply = f.call("send_audio_chunk", {{"audioBase64", "BBBB"}});
  ASSERT_TRUE(reply.result) << reply.result.error();
  ASSERT_TRUE(realtime.wait_for_type("input_audio_buffer.append"));
  EXPECT_THAT(appended_audio(1), ElementsAre("BBBB"));
  ASSERT_TRUE(stop().result);
}

TEST_F(LiveSession, StopGivesUpOnAUsageReportThatNeverAnswers) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // The handler blocks until the test releases it, so stop can return only through its own time
  // limit, which the fixture sets to 500 milliseconds.
  service.route("POST", "/api/ai/openai/realtime-session/usage", [released](const dorv::testing::ReceivedRequest&) {
    released.wait();
    return dorv::testing::Reply::json_reply(200, {{"ok", true}});
  });
  ASSERT_TRUE(start().result);
  auto reply = stop();
  EXPECT_TRUE(reply.answered);
  EXPECT_TRUE(reply.result);
  release.set_value();
}

TEST_F(LiveSession, PauseAndResumeThroughTheCommands) {
  ASSERT_TRUE(start().result);
  ASSERT_TRUE(f.call("pause_realtime_session").result);
  // Sending while paused still succeeds as a command; the chunk is discarded, so callers need not
  // track the pause themselves.
  ASSERT_TRUE(f.call("send_audio_chunk", {{"audioBase64", "DROPPED"}}).result);
  ASSERT_TRUE(f.call("resume_realtime_session").result);
  ASSERT_TRUE(f.call("send_audio_chunk", {{"audioBase64", "KEPT"}}).result);
  ASSERT_TRUE(f.call("update_listen_context", {{"context", {{"language", "es"}}}}).result);
  // Two updates come from opening and the third from the context change. That change was requested
  // after both chunks, so waiting for it gives the audio time to arrive before the frames are
  // read.
  ASSERT_TRUE(realtime.wait_for_type("session.update", 3));
  auto frames = realtime.frames();
  std::vector<std::string> types;
  for (auto& fr : frames) types.push_back(fr.type());
  EXPECT_THAT(types, ::testing::Contains("input_audio_buffer.clear"));
  EXPECT_THAT(appended_audio(0), ElementsAre("KEPT"));
  auto get = f.call("get_listen_context");
  ASSERT_TRUE(get.result);
  EXPECT_EQ((*get.result)["language"], "es");
  // No server script is installed here, so nothing was transcribed and the result is an empty
  // array rather than null.
  EXPECT_EQ(*f.call("get_recent_transcript").result, ordered_json::array());
  ASSERT_TRUE(stop().result);
}

}  // namespace
}  // namespace dorv::live
