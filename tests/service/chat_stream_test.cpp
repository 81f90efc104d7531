/*
 * Tests chat streaming from single stream items up to the commands a window calls. The first tests
 * feed parsed items to StreamItems and check the text deltas and the usage that remain. The
 * ChatStreams tests run commands against a local HTTP server and compare the command's answer, the
 * events sent to the window and the requests the server received. A good stream gives chunk
 * events, one end event and, if its token total is a whole number, a usage report; a failed one
 * gives neither end event nor report. The report runs behind the answer, so tests wait for it, or
 * for idleness, before they look.
 */
#include "service/chat_stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "service/commands.hpp"
#include "core/log.hpp"
#include "peers/web_service.hpp"
#include "service/test_env.hpp"
#include "service/request_frame.hpp"
#include "service/usage.hpp"
#include "support/run_task.hpp"
#include "support/test_support.hpp"

namespace dorv::service {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using dorv::testing::EnvGuard;
using dorv::testing::Reply;
using dorv::testing::StreamWriter;
using dorv::testing::WebServiceStandIn;

// ---- item rules ----

struct ItemCase {
  // Used as the test's name, so it may hold only letters, digits and underscores and must be
  // unique in the table.
  std::string name;
  StreamKind kind;
  // JSON texts applied in order to one StreamItems, so a row can show what a later item does to
  // the state left by an earlier one.
  std::vector<std::string> items;
  std::vector<std::string> deltas;
  // No value means that no usage was seen, which is not the same as a JSON null.
  std::optional<json> usage;
};

class ItemRules : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemRules, DeltasAndUsage) {
  const auto& c = GetParam();
  StreamItems items{c.kind, std::nullopt};
  std::vector<std::string> deltas;
  // The callback runs once per delta, so an empty delta still adds an entry to the list.
  for (const auto& text : c.items) items.apply(json::parse(text), [&](const std::string& d) { deltas.push_back(d); });
  EXPECT_EQ(deltas, c.deltas);
  EXPECT_EQ(items.usage, c.usage);
}

const auto kOpenAi = StreamKind::openai;
const auto kClaude = StreamKind::claude;

// OpenAI usage is kept as it came, even a string, and a later null does not erase it. Claude usage
// is rebuilt as three integers. A missing, fractional or too large count becomes 0:
// 18446744073709551615 does not fit a signed 64-bit number. A readable total wins over the sum
// (20, not 10 + 5), and a sum that would overflow stops at INT64_MAX. Items of an unexpected
// shape, such as "[1]" or a bare string, are passed over without an error.
INSTANTIATE_TEST_SUITE_P(
    Table, ItemRules,
    ::testing::Values(
        ItemCase{"OpenAiDelta", kOpenAi, {R"({"choices":[{"delta":{"content":"Hi"}}]})"}, {"Hi"}, std::nullopt},
        ItemCase{"OpenAiEmptyDeltaIsEmittedToo", kOpenAi, {R"({"choices":[{"delta":{"content":""}}]})"}, {""}, std::nullopt},
        ItemCase{"OpenAiNonStringDelta", kOpenAi, {R"({"choices":[{"delta":{"content":5}}]})", R"({"choices":[]})", "{}", "[1]", "\"s\""}, {}, std::nullopt},
        ItemCase{"OpenAiOnlyFirstChoice", kOpenAi, {R"({"choices":[{"delta":{}},{"delta":{"content":"no"}}]})"}, {}, std::nullopt},
        ItemCase{"OpenAiUsageOfAnyType", kOpenAi, {R"({"usage":"lots"})"}, {}, json("lots")},
        ItemCase{"OpenAiNullUsageKeepsTheEarlier", kOpenAi, {R"({"usage":{"total_tokens":3}})", R"({"usage":null})"}, {}, json{{"total_tokens", 3}}},
        ItemCase{"OpenAiLaterUsageReplaces", kOpenAi, {R"({"usage":{"total_tokens":3}})", R"({"usage":{"total_tokens":9}})"}, {}, json{{"total_tokens", 9}}},
        ItemCase{"OpenAiDeltaAndUsageInOneItem", kOpenAi, {R"({"choices":[{"delta":{"content":"x"}}],"usage":{"total_tokens":1}})"}, {"x"}, json{{"total_tokens", 1}}},
        ItemCase{"ClaudeTextDelta", kClaude, {R"({"type":"text_delta","text":"Bon"})", R"({"type":"text_delta","text":7})", R"({"type":"other","text":"no"})"}, {"Bon"}, std::nullopt},
        ItemCase{"ClaudeUsageSummed", kClaude, {R"({"type":"usage","usage":{"input_tokens":10,"output_tokens":5}})"}, {},
                 json{{"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 15}}},
        ItemCase{"ClaudeUsageTotalGiven", kClaude, {R"({"type":"usage","usage":{"input_tokens":10,"output_tokens":5,"total_tokens":20}})"}, {},
                 json{{"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 20}}},
        ItemCase{"ClaudeUsageNotAnObject", kClaude, {R"({"type":"usage","usage":"x"})"}, {},
                 json{{"input_tokens", 0}, {"output_tokens", 0}, {"total_tokens", 0}}},
        ItemCase{"ClaudeUsageUnreadableCounts", kClaude, {R"({"type":"usage","usage":{"input_tokens":1.5,"output_tokens":18446744073709551615,"total_tokens":"9"}})"}, {},
                 json{{"input_tokens", 0}, {"output_tokens", 0}, {"total_tokens", 0}}},
        ItemCase{"ClaudeUsageSumKeptInRange", kClaude, {R"({"type":"usage","usage":{"input_tokens":9223372036854775807,"output_tokens":1}})"}, {},
                 json{{"input_tokens", INT64_MAX}, {"output_tokens", 1}, {"total_tokens", INT64_MAX}}},
        ItemCase{"ClaudeUsageItemWithoutUsage", kClaude, {R"({"type":"usage","usage":{}})", R"({"type":"usage"})"}, {},
                 json{{"input_tokens", 0}, {"output_tokens", 0}, {"total_tokens", 0}}}),
    [](const auto& info) { return info.param.name; });

// Names are compared with their letter case: "GPT-5.6" falls to economy although "gpt-5.6" is
// premium, and "Vision" counts as "ask". Unmatched or empty names get the lowest tier instead of
// an error.
TEST(UsageRules, TierAndFeature) {
  EXPECT_EQ(usage_tier("gpt-5.6"), "premium");
  EXPECT_EQ(usage_tier("claude-sonnet-5"), "premium");
  EXPECT_EQ(usage_tier("gpt-5.4-mini"), "standard");
  EXPECT_EQ(usage_tier("claude-haiku-4-5-20251001"), "standard");
  EXPECT_EQ(usage_tier("GPT-5.6"), "economy");
  EXPECT_EQ(usage_tier(""), "economy");
  EXPECT_EQ(usage_feature("vision"), "vision");
  EXPECT_EQ(usage_feature("Vision"), "ask");
  EXPECT_EQ(usage_feature(""), "ask");
  EXPECT_EQ(usage_feature(std::nullopt), "ask");
}

// ---- against the stand-in service ----

class ChatStreams : public ::testing::Test {
 protected:
  ChatStreams() {
    register_chat_commands(*f.dispatcher);
  }
  // Runs before the members are destroyed, so a usage report still under way can finish while the
  // server and the base URL exist.
  ~ChatStreams() override { f.runtime.wait_idle(); }

  // Builds the arguments of a chat command. The "extra" field is there to be dropped: the tests
  // that compare the sent body expect only role and content.
  static json chat(std::optional<std::string> model = std::nullopt, std::string token = WebServiceStandIn::kGoodToken) {
    json args = {{"messages", json::array({{{"role", "system"}, {"content", "Be brief"}, {"extra", 1}},
                                           {{"role", "user"}, {"content", "Hi?"}}})},
                 {"token", token}};
    // Leaving the key out asks for the default model, while chat("") sends an empty model name;
    // the two are treated differently.
    if (model) args["model"] = *model;
    return args;
  }
  // Collects the chunk texts addressed to one window, in the order they were emitted. Events
  // without a target do not match.
  std::vector<std::string> chunks_to(const std::string& window) {
    std::vector<std::string> out;
    for (const auto& e : f.shell.events_named("text-chat-chunk")) {
      if (e.target == window) out.push_back(e.payload.get<std::string>());
    }
    return out;
  }
  std::vector<shell::fake::EmittedEvent> ends() { return f.shell.events_named("text-chat-end"); }
  std::string log_text() const { return logs.text(); }

  // The order of these members matters. The server must exist before its URL goes into the
  // environment, the app starts with that variable set, and the log capture needs the app's
  // directory. Destruction runs the other way round, so the server outlives the app.
  WebServiceStandIn server;
  EnvGuard base{kBaseUrlVariable, server.base_url()};
  dorv::testing::FakeApp f;
  dorv::testing::LogCapture logs{f.dir.path() / "logs" / "dorv.log"};
};

TEST_F(ChatStreams, ChatStreamsDeltasToTheAskingWindowAndEndsWithUsageAndModel) {
  auto out = f.call("stream_chat", chat(), "input");
  ASSERT_TRUE(out.result) << out.result.error();
  // The command itself answers null; the text reaches the window only through events.
  EXPECT_EQ(*out.result, nullptr);
  EXPECT_THAT(chunks_to("input"), ElementsAre("Hello", ", ", "world"));
  ASSERT_EQ(ends().size(), 1u);
  EXPECT_EQ(ends()[0].target, "input");
  // Compared as json, so the order of the keys does not count.
  EXPECT_EQ(json(ends()[0].payload),
            (json{{"success", true}, {"model", "gpt-4o-mini"}, {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 5}, {"total_tokens", 12}}}}));
  EXPECT_EQ(dump_json(ends()[0].payload).find("\"provider\""), std::string::npos);
  // Nothing was addressed to every window.
  for (const auto& e : f.shell.events()) EXPECT_TRUE(e.target) << e.event;

  auto sent = server.received("/api/ai/openai/stream");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer good-token");
  EXPECT_EQ(sent[0].header("x-app-client"), app_client());
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  // Compared as text, so key order counts here. It also shows the default model filled in, the
  // extra message field gone and the usage item requested through include_usage.
  EXPECT_EQ(sent[0].body,
            R"({"messages":[{"content":"Be brief","role":"system"},{"content":"Hi?","role":"user"}],)"
            R"("model":"gpt-4o-mini","stream":true,"stream_options":{"include_usage":true}})");

  // The report can arrive after the command has answered; without this wait the index below could
  // reach into an empty list.
  ASSERT_TRUE(server.wait_for("/api/usage/finalize", 1));
  auto usage = server.received("/api/usage/finalize")[0];
  EXPECT_EQ(usage.header("authorization"), "Bearer good-token");
  EXPECT_EQ(usage.header("x-app-client"), app_client());
  // With no feature given it is "ask", the default model falls in the economy tier, and 12 is the
  // total_tokens of the stream's usage.
  EXPECT_EQ(usage.json_body(), (json{{"actual", {{"feature", "ask"}, {"tier", "economy"}, {"tokensUsed", 12}, {"units", 1}}}}));
}

TEST_F(ChatStreams, UsageIsReportedAfterTheEndWithoutDelayingIt) {
  std::promise<void> release;
  // A shared future can be copied, which std::function demands of the lambda that captures it; a
  // plain future can only be moved.
  auto released = release.get_future().share();
  server.route("POST", "/api/usage/finalize", [released](const auto&) {
    released.wait();  // the finalisation is still in flight when the command answers
    return Reply::json_reply(200, json::object());
  });
  json args = chat("gpt-5.6");
  args["feature"] = "vision";
  // If the command waited for the report, it could not answer here, because the report's route is
  // blocked until the release below.
  auto out = f.call("stream_chat", args, "context");
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(ends().size(), 1u);
  ASSERT_TRUE(server.wait_for("/api/usage/finalize", 1));
  // Has to come before wait_idle, which would otherwise wait for a report that cannot finish.
  release.set_value();
  f.runtime.wait_idle();
  EXPECT_EQ(server.received("/api/usage/finalize")[0].json_body()["actual"],
            (json{{"feature", "vision"}, {"tier", "premium"}, {"tokensUsed", 12}, {"units", 1}}));
  // A report that succeeds leaves no line in the log.
  EXPECT_EQ(log_text().find("finalize_usage"), std::string::npos);
}

TEST_F(ChatStreams, StreamCutAfterThreeDeltas) {
  Reply reply = Reply::openai_chat({"one", "two", "three", "four"}, json{{"total_tokens", 4}});
  // The full answer has six pieces: four deltas, the usage item and the end mark. Keeping three
  // removes the last delta, the usage and the mark, and the cut then leaves the chunked body
  // without its end.
  reply.pieces.resize(3);
  reply.cut = true;
  server.route("POST", "/api/ai/openai/stream", reply);
  auto out = f.call("stream_chat", chat(), "input");
  ASSERT_FALSE(out.result);
  EXPECT_THAT(out.result.error(), HasSubstr("error reading response body"));
  // Chunks sent before the break are not taken back. The window learns of the failure from the
  // command's error, since no end event follows.
  EXPECT_THAT(chunks_to("input"), ElementsAre("one", "two", "three"));
  EXPECT_TRUE(ends().empty());
  // Checking for an absent report is only meaningful once background work is done; before that it
  // might just be late.
  f.runtime.wait_idle();
  EXPECT_TRUE(server.received("/api/usage/finalize").empty());
}

TEST_F(ChatStreams, UnauthorizedAnswerGivesTheServiceCodeAndNoEvent) {
  // Any token other than kGoodToken makes the default route answer 401. The error is built from
  // the service's code, its message and the status.
  auto out = f.call("stream_chat", chat(std::nullopt, "expired"), "input");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "UNAUTHORIZED: Invalid session (401 Unauthorized)");
  EXPECT_TRUE(f.shell.events().empty());
  f.runtime.wait_idle();
  EXPECT_TRUE(server.received("/api/usage/finalize").empty());
}

TEST_F(ChatStreams, ErrorCodeInTheHeaderOnly) {
  // The body is not JSON, so the code can only come from the header. The body text does not appear
  // in the error.
  Reply reply = Reply::text(503, "upstream down");
  reply.headers.emplace_back("X-Error-Code", "OPENAI_UNAVAILABLE");
  server.route("POST", "/api/ai/openai/stream", reply);
  auto out = f.call("stream_chat", chat(), "input");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "OPENAI_UNAVAILABLE (503 Service Unavailable)");
}

TEST_F(ChatStreams, LongErrorBodyIsQuotedByItsFirst500Characters) {
  // The second size is 3 MiB, to show that a large error body gives the same short text as one
  // just over the limit.
  for (std::size_t size : {600u, 3u << 20}) {
    server.route("POST", "/api/ai/openai/stream", Reply::text(500, std::string(size, 'e')));
    auto out = f.call("stream_chat", chat(), "input");
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), "Chat API error: 500 Internal Server Error \xe2\x80\x94 " + std::string(500, 'e')) << size;
  }
  // An error status before the stream starts produces no chunk and no end event.
  EXPECT_TRUE(f.shell.events().empty());
}

TEST_F(ChatStreams, EndMarkWithoutBlankIsNoEndAndTheBodysEndStillEndsNormally) {
  // The usage total is fractional on purpose: the window still gets it, but it is no count that
  // can be reported.
  Reply reply = Reply::sse({R"({"choices":[{"delta":{"content":"a"}}]})", R"({"usage":{"total_tokens":12.5}})"});
  // The end mark is "data: [DONE]" with a blank. This line lacks it and is passed over, so the
  // delta "b" after it still arrives.
  reply.pieces.push_back("data:[DONE]\n\n");
  reply.pieces.push_back("data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n");
  // A data line that does not parse is skipped and does not fail the stream.
  reply.pieces.push_back("data: not json\n");
  // Lines count only once their line feed has come, so this last one is dropped when the body
  // ends. The body itself ends properly, so the command succeeds.
  reply.pieces.push_back("data: {\"choices\":[{\"delta\":{\"content\":\"never: no line feed\"}}]}");
  server.route("POST", "/api/ai/openai/stream", reply);
  auto out = f.call("stream_chat", chat(""), "input");
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_THAT(chunks_to("input"), ElementsAre("a", "b"));
  ASSERT_EQ(ends().size(), 1u);
  // An empty model name is passed through and not replaced by the default.
  EXPECT_EQ(ends()[0].payload["model"], "");
  EXPECT_EQ(ends()[0].payload["usage"]["total_tokens"], 12.5);
  f.runtime.wait_idle();
  EXPECT_TRUE(server.received("/api/usage/finalize").empty());  // not a whole number
}

// The rule for reporting is a whole number, not a positive one: -3 is sent as it is, while 12.5 in
// the test above is not.
TEST_F(ChatStreams, NegativeTotalIsStillReported) {
  server.route("POST", "/api/ai/openai/stream", Reply::openai_chat({"x"}, json{{"total_tokens", -3}}));
  ASSERT_TRUE(f.call("stream_chat", chat(), "input").result);
  ASSERT_TRUE(server.wait_for("/api/usage/finalize", 1));
  EXPECT_EQ(server.received("/api/usage/finalize")[0].json_body()["actual"]["tokensUsed"], -3);
}

struct ClaudeModelCase {
  std::string model;
  bool accepted;
  // Looked at only for accepted models, hence empty in the other rows.
  std::string tier;
};

// WithParamInterface adds the parameter to an existing fixture. TestWithParam would not do, as it
// derives from Test itself and the class would then have that base twice.
class ClaudeModels : public ChatStreams, public ::testing::WithParamInterface<ClaudeModelCase> {};

TEST_P(ClaudeModels, OnlyTheTwoIdentifiersReachTheNetwork) {
  const auto& c = GetParam();
  auto out = f.call("stream_claude_chat", chat(c.model), "input");
  if (!c.accepted) {
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), kClaudeRejected);
    // No request at all, not even a refused one: the model is checked before anything is sent.
    EXPECT_TRUE(server.received().empty());
    EXPECT_TRUE(f.shell.events().empty());
    return;
  }
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_THAT(chunks_to("input"), ElementsAre("Bonjour", " !"));
  ASSERT_EQ(ends().size(), 1u);
  EXPECT_EQ(json(ends()[0].payload),
            (json{{"model", c.model}, {"provider", "anthropic"}, {"success", true},
                  {"usage", {{"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 15}}}}));
  auto sent = server.received("/api/ai/claude/stream");
  ASSERT_EQ(sent.size(), 1u);
  // The body differs from the OpenAI one: it has a token limit and no stream_options.
  EXPECT_EQ(sent[0].json_body(), (json{{"max_completion_tokens", 1000},
                                       {"messages", {{{"content", "Be brief"}, {"role", "system"}}, {{"content", "Hi?"}, {"role", "user"}}}},
                                       {"model", c.model},
                                       {"stream", true}}));
  ASSERT_TRUE(server.wait_for("/api/usage/finalize", 1));
  EXPECT_EQ(server.received("/api/usage/finalize")[0].json_body()["actual"]["tier"], c.tier);
}

// The match is exact. Another letter case, a trailing blank, a model of the other provider and the
// empty name are all rejected.
INSTANTIATE_TEST_SUITE_P(Table, ClaudeModels,
                         ::testing::Values(ClaudeModelCase{"claude-sonnet-5", true, "premium"},
                                           ClaudeModelCase{"claude-haiku-4-5-20251001", true, "standard"},
                                           ClaudeModelCase{"Claude-Sonnet-5", false, ""},
                                           ClaudeModelCase{"claude-sonnet-5 ", false, ""},
                                           ClaudeModelCase{"gpt-4o-mini", false, ""},
                                           ClaudeModelCase{"", false, ""}),
                         [](const auto& info) {
                           // The index keeps the names unique and gives the row with the empty
                           // model a name of its own.
                           std::string name = "Case" + std::to_string(info.index) + "_";
                           for (char ch : info.param.model) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// Usage is optional: the stream ends normally without it, but there is no total and so nothing to
// report.
TEST_F(ChatStreams, ClaudeStreamWithoutUsageEndsWithNull) {
  server.route("POST", "/api/ai/claude/stream", Reply::claude_chat({"x"}, std::nullopt));
  ASSERT_TRUE(f.call("stream_claude_chat", chat("claude-sonnet-5"), "input").result);
  ASSERT_EQ(ends().size(), 1u);
  EXPECT_EQ(ends()[0].payload["usage"], nullptr);
  f.runtime.wait_idle();
  EXPECT_TRUE(server.received("/api/usage/finalize").empty());
}

// Each row leaves out or spoils one argument. The model may be missing for stream_chat but must be
// a string when given, while stream_claude_chat requires it. Only a part of the text is compared,
// since the message can say more.
TEST_F(ChatStreams, ArgumentErrors) {
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  std::vector<Case> cases = {
      {"stream_chat", {{"token", "t"}}, "invalid args `messages` for command `stream_chat`"},
      {"stream_chat", {{"messages", json::array({{{"role", "user"}}})}, {"token", "t"}}, "missing field `content`"},
      {"stream_chat", {{"messages", json::array({{{"role", 1}, {"content", "c"}}})}, {"token", "t"}}, "expected a string"},
      {"stream_chat", {{"messages", json::array()}}, "invalid args `token` for command `stream_chat`"},
      {"stream_chat", {{"messages", json::array()}, {"token", "t"}, {"model", 4}}, "invalid args `model`"},
      {"stream_claude_chat", {{"messages", json::array()}, {"token", "t"}}, "invalid args `model` for command `stream_claude_chat`"},
  };
  for (const auto& c : cases) {
    auto out = f.call(c.command, c.args, "input");
    ASSERT_FALSE(out.result) << c.args.dump();
    EXPECT_THAT(out.result.error(), HasSubstr(c.error)) << c.args.dump();
  }
  // The arguments are checked before any request goes out.
  EXPECT_TRUE(server.received().empty());
}

TEST_F(ChatStreams, EmptyBaseUrlSendsNothing) {
  // The app was built with the server's address, yet this change must take effect, so the base URL
  // has to be read when the command runs and not kept from the start.
  EnvGuard empty(kBaseUrlVariable, "");
  auto out = f.call("stream_chat", chat(), "input");
  ASSERT_FALSE(out.result);
  EXPECT_THAT(out.result.error(), HasSubstr("relative URL without a base"));
  EXPECT_TRUE(server.received().empty());
}

TEST_F(ChatStreams, TwoChatsAtOnceFromTwoWindowsKeepTheirEventsApart) {
  // Each stream waits until the other has started, then both write in turns.
  std::mutex mutex;
  // Shared by the two streams, which run at the same time; `started` is touched only under the
  // mutex.
  std::condition_variable cv;
  int started = 0;
  server.route("POST", "/api/ai/openai/stream", [&](const dorv::testing::ReceivedRequest& r) {
    // The first message names the asker, so the deltas of window A read "A-1", "A-2", "A-3" and a
    // mixed-up event can be recognised.
    std::string who = r.json_body()["messages"][0]["content"];
    Reply reply = Reply::openai_chat({who + "-1", who + "-2", who + "-3"}, json{{"total_tokens", 1}});
    auto pieces = reply.pieces;
    // The stream function writes the pieces itself, so they are copied out and cleared from the
    // reply.
    reply.pieces.clear();
    // The pieces are captured by value because they are local to the route and gone once it
    // returns, before the stream is run.
    reply.stream = [&, pieces](StreamWriter& w) {
      {
        std::unique_lock lock(mutex);
        ++started;
        cv.notify_all();
        // The predicate covers the case where the other stream started first and its notification
        // is already past. The time limit keeps a missing partner from blocking the test for good.
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return started == 2; });
      }
      for (const auto& p : pieces) {
        w.write(p);
        // The pause gives the other stream room to write in between, so the chunks of the two
        // chats really mix on their way.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };
    return reply;
  });
  auto ask = [](std::string who) {
    return json{{"messages", json::array({{{"role", "user"}, {"content", who}}})}, {"token", WebServiceStandIn::kGoodToken}};
  };
  std::promise<Result<ordered_json>> first, second;
  // Invoked with callbacks and not through f.call, because the second chat has to start while the
  // first is still running.
  f.shell.invoke({"stream_chat", ask("A"), "input", [&](Result<ordered_json> r) { first.set_value(std::move(r)); }});
  f.shell.invoke({"stream_chat", ask("B"), "context", [&](Result<ordered_json> r) { second.set_value(std::move(r)); }});
  auto a = first.get_future(), b = second.get_future();
  // Bounded waits, so a lost answer fails the test instead of hanging it.
  ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_THAT(chunks_to("input"), ElementsAre("A-1", "A-2", "A-3"));
  EXPECT_THAT(chunks_to("context"), ElementsAre("B-1", "B-2", "B-3"));
  auto end_events = ends();
  ASSERT_EQ(end_events.size(), 2u);
  // Either chat may end first, so the targets are compared as a set.
  std::set<std::string> targets{*end_events[0].target, *end_events[1].target};
  EXPECT_EQ(targets, (std::set<std::string>{"input", "context"}));
  ASSERT_TRUE(server.wait_for("/api/usage/finalize", 2));
}

// ---- usage reports ----

TEST_F(ChatStreams, FinalisationFailuresAreLoggedOnly) {
  // Calls the report directly. Both failures, a refusing status and an unreachable server, must
  // only leave a warning, because the chat has already ended for the user.
  server.route("POST", "/api/usage/finalize", Reply::json_reply(503, {{"code", "DOWN"}}));
  dorv::testing::run_task(finalize_usage(WebServiceStandIn::kGoodToken, "economy", "ask", 0));
  EXPECT_THAT(log_text(), HasSubstr("[WARN][app_lib::usage] finalize_usage: non-success status 503 Service Unavailable"));

  // From here to the end of the test the address is a port where no server is expected, so the
  // request itself fails instead of getting a status.
  EnvGuard gone(kBaseUrlVariable, "http://127.0.0.1:1");
  dorv::testing::run_task(finalize_usage(WebServiceStandIn::kGoodToken, "economy", "ask", 0));
  EXPECT_THAT(log_text(), HasSubstr("[WARN][app_lib::usage] finalize_usage: request failed: error sending request for url (http://127.0.0.1:1/api/usage/finalize)"));
}

TEST_F(ChatStreams, RealtimeUsageReport) {
  auto report = [](std::uint64_t total) {
    return dorv::testing::run_task(report_realtime_usage(WebServiceStandIn::kGoodToken, "res-9", total));
  };
  // The largest unsigned 64-bit value. It must reach the body digit for digit, which a signed
  // number or a double on the way would spoil.
  ASSERT_TRUE(report(18446744073709551615ull));
  auto sent = server.received("/api/ai/openai/realtime-session/usage");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"model":"gpt-realtime-mini","reservationId":"res-9","totalTokens":18446744073709551615})");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  // header() returns only the first value, so a header sent twice shows only in the count.
  EXPECT_EQ(sent[0].header_count("content-type"), 1u);
  EXPECT_EQ(sent[0].header("x-app-client"), app_client());

  server.route("POST", "/api/ai/openai/realtime-session/usage", Reply::text(500, "oops"));
  auto failed = report(5);
  ASSERT_FALSE(failed);
  // The error carries the status and the body text, unlike the finalize report above, which logs
  // just the status.
  EXPECT_EQ(failed.error(), "Realtime usage report failed: 500 Internal Server Error oops");

  // The same report run as a background task: its outcome goes to the log, as a warning here and
  // as an info line below, and is not returned.
  dorv::testing::run_task(realtime_usage_task(WebServiceStandIn::kGoodToken, "res-9", 5));
  EXPECT_THAT(log_text(), HasSubstr("[WARN][app_lib::realtime] [realtime][usage] Échec du reporting d'usage en direct: "
                                    "Realtime usage report failed: 500 Internal Server Error oops"));
  // The body is not JSON and the report still counts as done, so the success status alone decides.
  server.route("POST", "/api/ai/openai/realtime-session/usage", Reply::text(200, "whatever"));
  dorv::testing::run_task(realtime_usage_task(WebServiceStandIn::kGoodToken, "res-9", 77));
  EXPECT_THAT(log_text(), HasSubstr("[INFO][app_lib::realtime] [realtime][usage] Report réussi (totalTokens=77)"));
}

}  // namespace
}  // namespace dorv::service
