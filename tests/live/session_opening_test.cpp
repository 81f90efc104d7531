#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "live/fake_live_host.hpp"
#include "live/live_fixture.hpp"

namespace dorv::live {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using dorv::testing::Reply;

// Adds the check shared by the tests whose openings fail before a session exists. It looks at the
// record and at the events, so a failure that was announced to the pages is caught too.
class SessionOpening : public dorv::testing::LiveFixture {
 protected:
  // The record after a failed opening: as before, and free for the next opening.
  void expect_untouched(const std::string& name) {
    with_record([&](const RealtimeSession& s) {
      EXPECT_FALSE(s.is_active) << name;
      EXPECT_FALSE(s.ws_sender) << name;
      EXPECT_FALSE(s.auth_token) << name;
      EXPECT_FALSE(s.opening) << name;
      EXPECT_EQ(s.max_output_tokens, 0u) << name;
      // with_record hands back what the lambda returns, so a lambda that merely checks returns a
      // dummy value.
      return 0;
    });
    EXPECT_TRUE(f.shell.events().empty()) << name;
  }
};

TEST_F(SessionOpening, MintFailuresGiveTheirTexts) {
  const std::string long_body(3000, 'x');
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  // An HTTP failure is reported as status, phrase and body joined by spaces, so an empty body
  // leaves a trailing space. Of the 3000 characters in the long body, 2000 are kept. The lookup of
  // the secret stops at the first place that exists: an object at session.client_secret is an
  // error even though client_secret.value holds "ek". A secret may also be given directly as a
  // string, as in the DEL case, and is then held to the same header rule.
  const std::vector<Case> cases = {
      {"server error", Reply::text(500, "boom"), "Realtime session request failed: 500 Internal Server Error boom"},
      {"empty body", Reply::text(403, ""), "Realtime session request failed: 403 Forbidden "},
      {"status without a phrase", Reply::text(299 + 300, "?"), "Realtime session request failed: 599 <unknown status code> ?"},
      {"long body is cut to 2000 characters", Reply::text(502, long_body),
       "Realtime session request failed: 502 Bad Gateway " + long_body.substr(0, 2000)},
      {"not JSON", Reply::text(200, "<html>"), ""},
      {"no secret", Reply::json_reply(200, json::object()), "Invalid realtime session payload: missing client secret"},
      {"first pointer is not a text",
       Reply::json_reply(200, {{"session", {{"client_secret", json::object()}}}, {"client_secret", {{"value", "ek"}}}}),
       "Invalid realtime session payload: missing client secret"},
      {"secret is a number", Reply::json_reply(200, {{"client_secret", 5}}),
       "Invalid realtime session payload: missing client secret"},
      {"secret with a line feed", Reply::json_reply(200, {{"client_secret", {{"value", "ek\nX-Evil: 1"}}}}),
       "failed to parse header value"},
      {"secret with DEL", Reply::json_reply(200, {{"client_secret", "ek\x7f"}}), "failed to parse header value"},
  };
  for (const auto& c : cases) {
    service.route("POST", "/api/ai/openai/realtime-session", c.reply);
    auto reply = start();
    ASSERT_TRUE(reply.answered) << c.name;
    ASSERT_FALSE(reply.result) << c.name;
    // An empty expected text marks the row whose message contains the JSON parser's own words;
    // there just the beginning and the quoted body are compared.
    if (c.error.empty()) {
      EXPECT_THAT(reply.result.error(), StartsWith("Realtime session response was not valid JSON: ")) << c.name;
      EXPECT_THAT(reply.result.error(), HasSubstr(" — body: <html>")) << c.name;
    } else {
      EXPECT_EQ(reply.result.error(), c.error) << c.name;
    }
    // Checked after each row, because a mark left in the record would make the next start fail
    // with another error.
    expect_untouched(c.name);
  }
  EXPECT_EQ(realtime.connection_count(), 0u);  // no failure reached the connection
}

TEST_F(SessionOpening, TokenWithAControlCharacterIsRefusedBeforeAnyRequest) {
  // The second token needs its length of 3 to keep the NUL. The third shows that a tab is allowed
  // but does not excuse the control character after it.
  for (const std::string& token : std::vector<std::string>{"good\r\nX: y", std::string("a\0b", 3), "tab\tis fine but\x01 not"}) {
    auto reply = start({{"token", token}});
    ASSERT_FALSE(reply.result);
    EXPECT_EQ(reply.result.error(), "failed to parse header value");
  }
  EXPECT_TRUE(service.received("/api/ai/openai/realtime-session").empty());
  expect_untouched("token");
}

TEST_F(SessionOpening, WebSocketRefusedCutOrUnreachable) {
  struct Case {
    const char* name;
    dorv::testing::RealtimeServerStandIn::Upgrade upgrade;
    std::optional<std::string> origin;
    std::string error_start;
  };
  using Upgrade = dorv::testing::RealtimeServerStandIn::Upgrade;
  // The first two rows reach the local server and fail in the handshake. The next two are turned
  // down for their URL, by host and by scheme, and the last fails while connecting.
  const std::vector<Case> cases = {
      {"upgrade refused", Upgrade::refuse_401, std::nullopt, "WebSocket handshake failed: "},
      {"closed during the upgrade", Upgrade::cut, std::nullopt, "WebSocket handshake failed: "},
      {"plain ws to another host", Upgrade::accept, "ws://10.255.255.1:9", "plain ws is only allowed to a loopback host"},
      {"not a WebSocket scheme", Upgrade::accept, "http://127.0.0.1:9", "invalid realtime URL (http://127.0.0.1:9/v1/realtime"},
      {"nobody listening", Upgrade::accept, "ws://127.0.0.1:1", "error connecting to ws://127.0.0.1:1/v1/realtime"},
  };
  for (const auto& c : cases) {
    realtime.set_upgrade(c.upgrade);
    // Set before start(), since the origin is read from the environment at each call. Rows without
    // an origin of their own use the local server.
    dorv::testing::EnvGuard url{kRealtimeUrlVariable, c.origin.value_or(realtime.origin())};
    auto reply = start();
    ASSERT_FALSE(reply.result) << c.name;
    EXPECT_THAT(reply.result.error(), StartsWith(c.error_start)) << c.name;
    expect_untouched(c.name);
  }
}

TEST_F(SessionOpening, OpensWithTheMintAndTheUpgradeAsSpecified) {
  // The stored context differs from the one passed below in both language and mode, so the checks
  // can tell which of the two was used.
  store->lock().value()->emplace(ListenContext{.language = "fr", .mode = "general"});
  auto reply = start({{"context", {{"mode", "interview"}, {"language", ""}, {"responseLength", "short"}}}});
  ASSERT_TRUE(reply.result) << reply.result.error();
  EXPECT_EQ(*reply.result, nullptr);

  auto mint = service.received("/api/ai/openai/realtime-session");
  ASSERT_EQ(mint.size(), 1u);
  EXPECT_EQ(mint[0].header("authorization"), "Bearer good-token");
  EXPECT_EQ(mint[0].header("content-type"), "application/json");
  EXPECT_EQ(mint[0].header("x-app-client"), service::app_client());
  // The passed context replaces the stored one as a whole: its empty language stays empty and is
  // not filled in with the stored "fr".
  ListenContext used{.language = "", .mode = "interview", .response_length = "short"};
  auto body = mint[0].json_body();
  EXPECT_EQ(body, (json{{"model", "gpt-realtime-mini"},
                        {"voice", "alloy"},
                        {"input_audio_format", "pcm16"},
                        {"output_audio_format", "pcm16"},
                        {"instructions", build_realtime_instructions(used, std::nullopt)}}));

  auto upgrades = realtime.upgrades();
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].target, "/v1/realtime?model=gpt-realtime-mini");
  EXPECT_EQ(upgrades[0].authorization, "Bearer ek_test");

  // The configuration goes out at the opening and again on "session.created". The context's
  // language is the answers' translation target, not a hint for the transcription.
  ASSERT_TRUE(realtime.wait_for_type("session.update", 2));
  auto updates = realtime.frames_of_type("session.update");
  // The first argument is "auto" because no language is given as a hint for the transcription.
  EXPECT_EQ(updates[0].json_value(), build_session_update("auto", body["instructions"]));
  EXPECT_EQ(updates[1].json_value(), updates[0].json_value());

  EXPECT_EQ(f.shell.events_named("realtime:connected").size(), 1u);
  with_record([](const RealtimeSession& s) {
    EXPECT_TRUE(s.is_active);
    EXPECT_EQ(s.auth_token, "good-token");
    EXPECT_EQ(s.reservation_id, "res-1");
    // The passed response length "short" gives 160; the stored context names no length.
    EXPECT_EQ(s.max_output_tokens, 160u);
    return 0;
  });
  EXPECT_EQ((**store->lock())->language, "fr");  // the stored context was not touched
  EXPECT_THAT(audio->started(), ElementsAre("mic"));

  // A start during a running session is refused before the mint, so the request count stays at one
  // and no second reservation is made.
  auto again = start();
  ASSERT_FALSE(again.result);
  EXPECT_EQ(again.result.error(), "Session already active");
  EXPECT_EQ(service.received("/api/ai/openai/realtime-session").size(), 1u);
  ASSERT_TRUE(stop().result);
}

TEST_F(SessionOpening, TheStoredContextOrNoneAndTheAudioSourceChoice) {
  struct Case {
    json source;  // null: key absent
    const char* started;
  };
  store->lock().value()->emplace(ListenContext{.language = "de", .mode = "meeting", .response_length = "long"});
  int n = 0;
  // Exactly "system" selects the system's sound. Another spelling, an unknown word, an empty text
  // and null all fall back to the microphone.
  for (auto [source, started] : std::vector<Case>{{"system", "system"}, {"mic", "mic"}, {"mix", "mic"}, {"System", "mic"},
                                                  {"", "mic"}, {json(nullptr), "mic"}}) {
    json args = json::object();
    // n counts the rounds from 0: the fifth passes an explicit null as the context, the sixth an
    // explicit null as the audio source. Both are accepted and treated as if no choice had been
    // made.
    if (!source.is_null() || n == 5) args["audioSource"] = source;
    if (n == 4) args["context"] = nullptr;
    auto reply = start(args);
    ASSERT_TRUE(reply.result) << reply.result.error();
    EXPECT_EQ(audio->started().back(), started) << source;
    // 600 comes from the stored "long", also in the round with the null context, which therefore
    // falls back to the store.
    EXPECT_EQ(with_record([](const RealtimeSession& s) { return s.max_output_tokens; }), 600u);
    ASSERT_TRUE(stop().result);
    ++n;
  }
  ASSERT_TRUE(realtime.wait_for_type("session.update", 6));
  auto first = realtime.frames_of_type("session.update")[0].json_value()["session"];
  // The stored "de" must show up in the instructions as the translation target and must not reach
  // the transcription settings.
  EXPECT_FALSE(first["audio"]["input"]["transcription"].contains("language"));
  EXPECT_THAT(first["instructions"].get<std::string>(), HasSubstr("Translation mode is enabled with target language: de."));
  // The microphone's start asks the sound server and may wait on it: never on a thread of the run time.
  auto on_run_time = audio->on_run_time();
  ASSERT_EQ(on_run_time.size(), 6u);
  // Entry 0 belongs to the system source of the first round; the loop starts at 1 to cover the
  // five microphone starts.
  for (std::size_t i = 1; i < on_run_time.size(); ++i) EXPECT_FALSE(on_run_time[i]) << i;

  // With neither a passed nor a stored context the limit is 320 and the instructions are built
  // from nothing.
  store->lock().value()->reset();
  ASSERT_TRUE(start().result);
  EXPECT_EQ(with_record([](const RealtimeSession& s) { return s.max_output_tokens; }), 320u);
  auto mint = service.received("/api/ai/openai/realtime-session").back().json_body();
  EXPECT_EQ(mint["instructions"], build_realtime_instructions(std::nullopt, std::nullopt));
  ASSERT_TRUE(stop().result);
}

TEST_F(SessionOpening, AudioFailureTakesTheSessionBackAndClosesTheSocket) {
  struct Case {
    bool system;
    const char* error;
  };
  std::size_t connection = 0;
  // Both devices are set to fail in each round and the argument picks which one is asked. The
  // caller gets a fixed error code, not the device's own message.
  for (auto [system, error] : std::vector<Case>{{true, "system_audio_start_failed"}, {false, "mic_capture_start_failed"}}) {
    audio->system_failure = "Impossible de localiser audiotee: missing";
    audio->mic_failure = "Aucun périphérique d'entrée audio disponible";
    auto reply = start(system ? json{{"audioSource", "system"}} : json::object());
    ASSERT_FALSE(reply.result);
    EXPECT_EQ(reply.result.error(), error);
    // Connections are numbered in the order they arrive, so the first round waits for number 0 and
    // the second for number 1.
    EXPECT_TRUE(realtime.wait_closed(connection));
    with_record([](const RealtimeSession& s) {
      EXPECT_FALSE(s.is_active);
      EXPECT_FALSE(s.ws_sender);
      EXPECT_EQ(s.auth_token, "good-token");  // kept until the next stop or opening
      EXPECT_FALSE(s.opening);
      return 0;
    });
    EXPECT_EQ(count("realtime:connected"), 0u);
    ++connection;
  }
  // The link was already up when the audio failed, yet no configuration went out: frames must not
  // be written before the audio has started.
  EXPECT_TRUE(realtime.frames_of_type("session.update").empty());
  // The system source is still set to fail, which does not matter here because a start without a
  // source takes the microphone.
  audio->mic_failure.reset();
  ASSERT_TRUE(start().result);  // the mark was cleared
  ASSERT_TRUE(stop().result);
}

// The first start is held inside its mint while a second one arrives. The record must already be
// marked as opening at that point, or both would mint and connect.
TEST_F(SessionOpening, OverlappingStartsCannotBothOpen) {
  std::promise<void> release;
  // A shared future can be copied into the route's handler and waited on more than once; a plain
  // future can do neither.
  auto released = release.get_future().share();
  service.route("POST", "/api/ai/openai/realtime-session", [released](const dorv::testing::ReceivedRequest&) {
    released.wait();
    return Reply::json_reply(200, {{"client_secret", "ek_slow"}, {"reservationId", "res-slow"}});
  });
  std::promise<Result<ordered_json>> first;
  auto first_done = first.get_future();
  // The promise moves into a shared pointer so that the callback holding it can be copied. The
  // future taken before the move stays tied to it.
  auto holder = std::make_shared<std::promise<Result<ordered_json>>>(std::move(first));
  f.shell.invoke(shell::Invocation{"start_realtime_session", json{{"token", "good-token"}}, "main",
                                   [holder](Result<ordered_json> r) { holder->set_value(std::move(r)); }});
  // Without this wait the second start could overtake the first and become the one that opens.
  ASSERT_TRUE(service.wait_for("/api/ai/openai/realtime-session", 1));
  auto second = start();
  ASSERT_FALSE(second.result);
  EXPECT_EQ(second.result.error(), "Session already active");
  // Must come before the get() below, which would otherwise wait forever for the held mint.
  release.set_value();
  auto outcome = first_done.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(service.received("/api/ai/openai/realtime-session").size(), 1u);
  ASSERT_TRUE(stop().result);
}

// Starts a session in the background; its answer arrives later.
struct PendingStart {
  // Shared with the callback, so the promise lives until the answer arrives even if the test has
  // already returned. It is declared before the future because that one is initialised from it.
  std::shared_ptr<std::promise<Result<ordered_json>>> answer = std::make_shared<std::promise<Result<ordered_json>>>();
  std::future<Result<ordered_json>> result = answer->get_future();
};

PendingStart start_in_background(dorv::testing::FakeApp& f, json args) {
  PendingStart pending;
  f.shell.invoke(shell::Invocation{"start_realtime_session", std::move(args), "main",
                                   [answer = pending.answer](Result<ordered_json> r) { answer->set_value(std::move(r)); }});
  return pending;
}

// One place the opening waits, held until the test has stopped the session.
struct Hold {
  // The promises are declared first because the futures below are taken from them during
  // construction.
  std::promise<void> reached_promise, release_promise;
  std::shared_future<void> reached = reached_promise.get_future().share();
  std::shared_future<void> released = release_promise.get_future().share();
  // Meant for one pass: a second call would set reached_promise again, which throws. The tests use
  // a new Hold for each round and take the hooks away before the next normal start.
  void enter() {
    reached_promise.set_value();
    released.wait();
  }
  void release() {
    // A test releases by hand and its guard releases again on leaving. Setting the promise twice
    // would throw, and from the guard's destructor that would end the process.
    if (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready) release_promise.set_value();
  }
  // A zero wait merely asks for the state, so this can be polled without blocking.
  bool was_reached() const { return reached.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

// Lets the held opening go on every way out of a test, a failed assertion included.
struct ReleaseOnExit {
  std::shared_ptr<Hold> hold;
  ~ReleaseOnExit() { hold->release(); }
};

bool answered(std::future<Result<ordered_json>>& result) {
  return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A stop must take effect wherever the opening happens to wait. Each round holds one of four
// places, stops the session, lets the opening go on and expects it to notice the stop and drop
// what it has built so far.
TEST_F(SessionOpening, AStopDuringTheOpeningEndsIt) {
  enum class At { mint, connect, mic_start, helper_start };
  struct Case {
    const char* name;
    At at;
  };
  for (const auto& c : {Case{"mint", At::mint}, Case{"connect", At::connect}, Case{"microphone start", At::mic_start},
                         Case{"helper start", At::helper_start}}) {
    const std::string name = c.name;
    const At at = c.at;
    auto hold = std::make_shared<Hold>();
    ReleaseOnExit guard{hold};
    if (at == At::mint)
      service.route("POST", "/api/ai/openai/realtime-session", [hold](const dorv::testing::ReceivedRequest&) {
        hold->enter();
        return Reply::json_reply(200, {{"client_secret", "ek_test"}, {"reservationId", "res-1"}});
      });
    if (at == At::connect) realtime.on_upgrade([hold] { hold->enter(); });
    // Both audio cases use the same hook; the audioSource passed below decides whether the
    // microphone or the helper is being started.
    if (at == At::mic_start || at == At::helper_start) audio->hold = [hold] { hold->enter(); };
    // The number of links so far is also the index of the link this round will open.
    const std::size_t links = realtime.connection_count();

    auto pending = start_in_background(f, {{"token", "good-token"}, {"audioSource", at == At::helper_start ? "system" : "mic"}});
    ASSERT_TRUE(eventually([&] { return hold->was_reached(); }))
        << name;
    // The stop has to succeed while the opening is still held, so it cannot wait for the opening
    // to finish.
    ASSERT_TRUE(stop().result) << name;
    hold->release();
    ASSERT_TRUE(eventually([&] { return answered(pending.result); }))
        << name;
    auto outcome = pending.result.get();
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error(), "Session stopped while opening") << name;

    // The link was dropped without a word to the service; nothing reached the pages or stayed in the record.
    ASSERT_TRUE(realtime.wait_closed(links)) << name;
    for (const auto& frame : realtime.frames()) EXPECT_NE(frame.connection, links) << name << ": " << frame.text;
    EXPECT_EQ(count("realtime:connected"), 0u) << name;
    with_record([&](const RealtimeSession& s) {
      EXPECT_FALSE(s.is_active || s.ws_sender || s.auth_token || s.opening || s.audio_helper) << name;
      return 0;
    });

    // The hooks are taken away before the normal start: one left in place would enter the used
    // Hold a second time.
    service.route("POST", "/api/ai/openai/realtime-session",
                  Reply::json_reply(200, {{"client_secret", "ek_test"}, {"reservationId", "res-1"}}));
    realtime.on_upgrade(nullptr);
    audio->hold = nullptr;
    ASSERT_TRUE(start().result) << name;
    EXPECT_EQ(count("realtime:connected"), 1u) << name;
    ASSERT_TRUE(stop().result) << name;
    // Waited for before the events are cleared, or a late one would be counted in the next round.
    ASSERT_TRUE(wait_event("realtime:disconnected")) << name;
    f.shell.clear_events();
  }
}

// The opening's configuration is queued before anything else can be, and "session.created" sends
// the latest one again, not the opening's.
TEST_F(SessionOpening, TheOpeningsConfigurationGoesFirstAndTheResendIsTheLatest) {
  auto hold = std::make_shared<Hold>();
  ReleaseOnExit guard{hold};
  audio->hold = [hold] { hold->enter(); };
  auto pending = start_in_background(f, {{"token", "good-token"}, {"context", {{"description", "First"}}}});
  ASSERT_TRUE(eventually([&] { return hold->was_reached(); }));
  // Both commands are given while the audio start is held, to show that the queue already accepts
  // messages then and that the opening's configuration is nevertheless ahead of them.
  ASSERT_TRUE(f.call("update_listen_context", {{"context", {{"description", "Second"}}}}).result);
  ASSERT_TRUE(f.call("send_audio_chunk", {{"audioBase64", "AAAA"}}).result);
  hold->release();
  ASSERT_TRUE(eventually([&] { return answered(pending.result); }));
  ASSERT_TRUE(pending.result.get());

  // Four frames are expected: the opening's update, the changed one, the audio and the resend.
  ASSERT_TRUE(realtime.wait_until([](auto& frames) { return frames.size() >= 4; }));
  auto frames = realtime.frames();
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = frames[i].json_value();
    // An update is recorded by its instructions, since the type alone could not tell "First" from
    // "Second".
    seen.push_back(frames[i].type() == "session.update" ? value["session"]["instructions"].get<std::string>()
                                                         : frames[i].type());
  }
  auto with = [](const char* description) {
    return build_realtime_instructions(ListenContext{.description = std::string(description)}, std::nullopt);
  };
  EXPECT_THAT(seen, ElementsAre(with("First"), with("Second"), "input_audio_buffer.append", with("Second")));
  ASSERT_TRUE(stop().result);
}

// Stopping a session and starting the next within its closing wait: the pages still hear that the
// first one ended (their end-of-session steps hang on it).
TEST_F(SessionOpening, TheStoppedSessionsEndIsHeardWhileTheNextOneOpens) {
  // Far longer than the test should take, so the first link ends by the drop below and not because
  // the closing wait ran out.
  services->endpoint->close_wait = std::chrono::seconds(30);
  ASSERT_TRUE(start().result);
  ASSERT_TRUE(realtime.wait_for_type("session.update", 2));
  // Silenced before the stop, so that the close is not answered and the first link is still there
  // when the second start begins.
  realtime.connection(0)->go_silent();
  ASSERT_TRUE(stop().result);

  auto hold = std::make_shared<Hold>();
  ReleaseOnExit guard{hold};
  service.route("POST", "/api/ai/openai/realtime-session", [hold](const dorv::testing::ReceivedRequest&) {
    hold->enter();
    return Reply::json_reply(200, {{"client_secret", "ek_test"}, {"reservationId", "res-2"}});
  });
  auto pending = start_in_background(f, {{"token", "good-token"}});
  ASSERT_TRUE(eventually([&] { return hold->was_reached(); }));
  realtime.connection(0)->drop();  // the first link ends while the second session is at its mint
  EXPECT_TRUE(wait_event("realtime:disconnected"));

  hold->release();
  ASSERT_TRUE(eventually([&] { return answered(pending.result); }));
  ASSERT_TRUE(pending.result.get());
  // The late end of the first link must be announced without clearing the record, which by now
  // belongs to the second session.
  EXPECT_TRUE(active());
  EXPECT_EQ(count("realtime:disconnected"), 1u);
  ASSERT_TRUE(stop().result);
}

TEST_F(SessionOpening, OpeningResetsWhatAnEndedSessionLeftBehind) {
  dorv::testing::ProbingHelper::Counts kills;
  {
    // is_active is left alone, so the start is not refused and has to clean up these leftovers
    // itself.
    auto lock = state->lock();
    auto& s = **lock;
    s.is_paused = true;
    s.answer_in_progress = true;
    s.answer_text = "stale";
    s.response_in_flight = true;
    s.current_question = "Old?";
    s.recent_transcripts = {"old"};
    s.session_total_tokens = 99;
    s.reservation_id = "old-res";
    s.audio_helper = std::make_unique<dorv::testing::ProbingHelper>(*state, kills);
  }
  ASSERT_TRUE(start().result);
  // The old helper's kill is counted once this returns. As in a stop, it must happen with the
  // record unlocked.
  kills.join();
  EXPECT_EQ(kills.kills, 1);
  EXPECT_EQ(kills.unlocked, 1) << "killed under the record's lock";
  with_record([](const RealtimeSession& s) {
    EXPECT_TRUE(s.is_active);
    EXPECT_FALSE(s.is_paused || s.answer_in_progress || s.response_in_flight || s.current_question || s.audio_helper);
    EXPECT_EQ(s.answer_text, "");
    EXPECT_TRUE(s.recent_transcripts.empty());
    EXPECT_EQ(s.session_total_tokens, 0u);
    EXPECT_EQ(s.reservation_id, "res-1");
    return 0;
  });
  ASSERT_TRUE(stop().result);
  // One report, for the new session: the opening discards "old-res" without reporting its 99
  // tokens.
  EXPECT_TRUE(service.received("/api/ai/openai/realtime-session/usage").size() == 1);
  EXPECT_EQ(service.received("/api/ai/openai/realtime-session/usage")[0].json_body()["reservationId"], "res-1");
}

TEST_F(SessionOpening, ArgumentsAreCheckedByTheCommandLayer) {
  // In turn: no token, a token that is a number, a wrong type inside the context and a wrong type
  // for the source. f.call passes the arguments as they are, whereas start() supplies a token when
  // none is given.
  for (json args : {json::object(), json{{"token", 5}}, json{{"token", "t"}, {"context", {{"mode", 1}}}},
                    json{{"token", "t"}, {"audioSource", 3}}}) {
    auto reply = f.call("start_realtime_session", args);
    ASSERT_FALSE(reply.result) << args.dump();
    EXPECT_THAT(reply.result.error(), StartsWith("invalid args `")) << args.dump();
  }
  // The arguments are refused before the command itself runs, so not even a mint request goes out.
  EXPECT_TRUE(service.received().empty());
}

}  // namespace
}  // namespace dorv::live
