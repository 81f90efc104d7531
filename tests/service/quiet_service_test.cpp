// A service that accepts the connection and then goes quiet: every request ends with an error
// once nothing arrives for the idle limit, and each piece of a stream restarts the limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/commands.hpp"
#include "peers/web_service.hpp"
#include "service/request_frame.hpp"
#include "service/signin.hpp"
#include "service/test_env.hpp"
#include "service/usage.hpp"
#include "store/notes.hpp"
#include "support/run_task.hpp"
#include "support/test_support.hpp"

namespace dorv::service {
namespace {

using dorv::testing::EnvGuard;
using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
using ::testing::HasSubstr;

const std::string kGood = WebServiceStandIn::kGoodToken;
// Short enough to keep the tests quick. kStalled spells out the same figure, so the two must
// change together.
constexpr std::chrono::milliseconds kShortLimit{300};
const std::string kStalled = "nothing received for 300 ms";

// The limit is set through a free function and outlives any one test, so it has to be put back.
// The destructor restores the default and not the previous value, which means guards should not be
// nested.
class IdleLimitGuard {
 public:
  explicit IdleLimitGuard(std::chrono::milliseconds limit) { set_service_idle_limit(limit); }
  ~IdleLimitGuard() { set_service_idle_limit(kDefaultIdleLimit); }
};

// Not derived from a gtest class, so that it can be combined with TestWithParam in one fixture and
// with Test in another without inheriting Test twice.
class QuietServiceTest {
 protected:
  QuietServiceTest() {
    // The note command is among those registered below, so the app is given a notes database as
    // well.
    f.app->state().manage(std::make_shared<store::NotesDb>(store::open_notes_db(f.app->paths().data_dir).value()));
    register_signin_commands(*f.dispatcher);
    register_chat_commands(*f.dispatcher);
    register_vision_commands(*f.dispatcher);
    register_note_generation_commands(*f.dispatcher);
  }

  // Order matters: base needs the server's address, and f comes last so that it is destroyed
  // first, while the server, the variable and the short limit are still in place.
  IdleLimitGuard limit{kShortLimit};
  WebServiceStandIn server;
  EnvGuard base{kBaseUrlVariable, server.base_url()};
  dorv::testing::FakeApp f;
};

// The name becomes part of the gtest name, so it may hold only letters, digits and underscores.
// The path serves both to set the silent route and to count the requests that reached it.
struct QuietCase {
  std::string name;
  std::string command;
  std::string method, path;
  json args;
};

class QuietService : public QuietServiceTest, public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietService, CommandEndsWithAnErrorInsteadOfWaitingForEver) {
  const auto& c = GetParam();
  server.route(c.method, c.path, Reply::silence());
  auto reply = f.call(c.command, c.args);
  // Stops here if no answer came, since the result below would then mean nothing.
  ASSERT_TRUE(reply.answered) << "the page's promise never settled";
  ASSERT_FALSE(reply.result) << reply.result->dump();
  EXPECT_THAT(reply.result.error(), HasSubstr(kStalled));
  // One request and no more: a stalled call is not tried again.
  EXPECT_EQ(server.received(c.path).size(), 1u);
  EXPECT_TRUE(f.shell.events_named("text-chat-end").empty());
}

const json kMessages = json::array({{{"role", "user"}, {"content", "Hi?"}}});

// The transcript in the GenerateNote row has 62 characters. Under forty the command would succeed
// without sending anything, and the row would not meet the silence at all.
INSTANTIATE_TEST_SUITE_P(
    Table, QuietService,
    ::testing::Values(
        QuietCase{"StreamChat", "stream_chat", "POST", "/api/ai/openai/stream", {{"messages", kMessages}, {"token", kGood}}},
        QuietCase{"StreamClaudeChat", "stream_claude_chat", "POST", "/api/ai/claude/stream",
                  {{"messages", kMessages}, {"model", "claude-sonnet-5"}, {"token", kGood}}},
        QuietCase{"StreamVisionChat", "stream_vision_chat", "POST", "/api/ai/openai/vision",
                  {{"prompt", "What is this?"}, {"imageData", "data:image/jpeg;base64,AAAA"}, {"token", kGood}}},
        QuietCase{"GenerateNote", "generate_note_from_transcript", "POST", "/api/ai/openai/stream",
                  {{"transcript", "USER: Shall we move the launch to May? REMOTE: Yes, May works."}, {"token", kGood}}},
        QuietCase{"ValidateToken", "validate_token", "GET", "/api/auth/get-session", {{"token", kGood}}},
        QuietCase{"RefreshToken", "refresh_token", "POST", "/api/auth/electron/refresh", {{"token", kGood}}}),
    [](const auto& info) { return info.param.name; });

class QuietStream : public QuietServiceTest, public ::testing::Test {};

TEST_F(QuietStream, StreamThatStopsMidWayEndsWithTheDeltasSentAndNoEndEvent) {
  Reply reply = Reply::openai_chat({"one", "two"}, std::nullopt);
  reply.pieces.pop_back();  // no "[DONE]": the service goes quiet after two deltas
  // Keeps the connection open after the last delta, so that the idle limit ends the read and not a
  // close by the server.
  reply.hold_open = true;
  server.route("POST", "/api/ai/openai/stream", reply);
  auto out = f.call("stream_chat", {{"messages", kMessages}, {"token", kGood}});
  ASSERT_TRUE(out.answered);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "error reading response body: " + kStalled);
  // Deltas received before the stall have already gone to the page and are not taken back. The
  // missing end event and the error tell it that the text is incomplete.
  std::vector<std::string> chunks;
  for (const auto& e : f.shell.events_named("text-chat-chunk")) chunks.push_back(e.payload.get<std::string>());
  EXPECT_EQ(chunks, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(f.shell.events_named("text-chat-end").empty());
}

TEST_F(QuietStream, EachPieceRestartsTheLimit) {
  // Eight pieces a third of the limit apart: the whole stream takes far longer than the limit.
  Reply reply = Reply::openai_chat({"a", "b", "c", "d", "e", "f", "g"}, std::nullopt);
  // 300 / 3 gives 100 ms between pieces. Seven deltas and the end mark make eight pieces, so the
  // stream lasts well over 300 ms while no single gap reaches it. A limit on the whole request
  // would fail here.
  reply.piece_delay = kShortLimit / 3;
  server.route("POST", "/api/ai/openai/stream", reply);
  auto out = f.call("stream_chat", {{"messages", kMessages}, {"token", kGood}});
  ASSERT_TRUE(out.answered);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(f.shell.events_named("text-chat-chunk").size(), 7u);
  EXPECT_EQ(f.shell.events_named("text-chat-end").size(), 1u);
}

TEST_F(QuietStream, CodeExchangeReportsTheStallAsItsCallbackError) {
  server.route("POST", "/api/auth/electron/exchange", Reply::silence());
  // A sign-in started by a link has no page call waiting for a reply, so its failure has to arrive
  // as a kCallbackError event.
  install_deep_link_handler(f.app);
  (void)f.shell.emit(kDeepLinkEvent, ordered_json::array({"dorv://auth?code=C"}));
  // The exchange may still be running when emit returns, so the events are read after the runtime
  // has gone idle.
  f.runtime.wait_idle();
  auto errors = f.shell.events_named(kCallbackError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0].payload.get<std::string>(), HasSubstr(kStalled));
  EXPECT_TRUE(f.shell.events_named(kCallbackSuccess).empty());
}

TEST_F(QuietStream, UsageReportEndsWithAnError) {
  server.route("POST", "/api/ai/openai/realtime-session/usage", Reply::silence());
  // Runs the task directly, without a page command, and so checks the returned status itself.
  auto status = dorv::testing::run_task(report_realtime_usage(kGood, "res-1", 42));
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr(kStalled));
}

// Uses no IdleLimitGuard, so it sees the limit as the program starts with it. It would also fail
// if an earlier test in the same process had left the short limit behind.
TEST(ServiceRequestFrame, WaitsAMinuteForTheNextByteByDefault) {
  EXPECT_EQ(build_request(ServiceRequest{}).idle_timeout, kDefaultIdleLimit);
  EXPECT_EQ(kDefaultIdleLimit, std::chrono::minutes(1));
}

}  // namespace
}  // namespace dorv::service
