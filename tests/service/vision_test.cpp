/*
 * Sends vision questions through the command dispatcher to a test web server and checks both ends:
 * the request body and headers that arrive there, and the events that reach the asking window.
 * VisionApp ties together the fake app, the server, the variable that holds the server's address
 * and a fake display for screenshots. Streamed text goes out as events while the command's own
 * result carries only success or an error. A call that is refused before any text arrives
 * therefore leaves no events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/commands.hpp"
#include "peers/web_service.hpp"
#include "platform/fake/fake_display_source.hpp"
#include "service/test_env.hpp"
#include "service/request_frame.hpp"
#include "support/jpeg_reader.hpp"
#include "support/test_support.hpp"

namespace dorv::service {
namespace {

using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
const std::string kGood = WebServiceStandIn::kGoodToken;

struct VisionApp {
  VisionApp() {
    register_vision_commands(*f.dispatcher);
    register_capture_commands(*f.dispatcher);
    f.app->service_registry().manage<platform::DisplaySource>(display);
  }
  // Runs before any member is destroyed, so work still in the runtime finishes while the server
  // and the app exist.
  ~VisionApp() { f.runtime.wait_idle(); }
  // Keeps the order of the events. An event without a target equals no window name and is left
  // out.
  std::vector<std::pair<std::string, ordered_json>> stream_events(const std::string& window) const {
    std::vector<std::pair<std::string, ordered_json>> out;
    for (const auto& e : f.shell.events())
      if (e.target == window) out.emplace_back(e.event, e.payload);
    return out;
  }
  dorv::testing::FakeApp f;
  WebServiceStandIn server;
  // Has to stay below server, whose address it reads. As a member it is set before the constructor
  // body registers the commands.
  dorv::testing::EnvGuard base{kBaseUrlVariable, server.base_url()};
  std::shared_ptr<platform::fake::FakeDisplaySource> display = std::make_shared<platform::fake::FakeDisplaySource>();
};

TEST(Vision, ScreenshotQuestionStreamsToTheAskingWindowWithoutMetering) {
  VisionApp app;
  app.display->single_display(1920, 1080, 40, 80, 160);
  auto shot = app.f.call("capture_screen");
  ASSERT_TRUE(shot.result) << shot.result.error();
  const std::string image = shot.result->get<std::string>();
  ASSERT_TRUE(dorv::testing::decode_jpeg_data_url(image));

  auto reply = app.f.call("stream_vision_chat", {{"prompt", "What is on screen?"}, {"imageData", image}, {"token", kGood}},
                          "ask");
  ASSERT_TRUE(reply.result) << reply.result.error();
  EXPECT_EQ(*reply.result, nullptr);
  // Without this wait a late request or event could slip past the checks below, above all the one
  // that nothing was metered.
  app.f.runtime.wait_idle();

  auto sent = app.server.received("/api/ai/openai/vision");
  ASSERT_EQ(sent.size(), 1u);
  const json body = sent[0].json_body();
  // Compares the whole object, so an extra key fails as well. No maxTokens was given, hence 800.
  // The temperature has to arrive as the double 0.7; a widened float would be 0.69999998 and
  // differ.
  EXPECT_EQ(body, (json{{"detail", "low"}, {"imageData", image}, {"maxTokens", 800}, {"prompt", "What is on screen?"},
                        {"temperature", 0.7}}));
  EXPECT_TRUE(body["temperature"].is_number_float());
  EXPECT_FALSE(body.contains("model"));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + kGood);
  EXPECT_EQ(sent[0].header("x-app-client"), app_client());
  EXPECT_EQ(sent[0].header("content-type"), "application/json");

  const json usage = {{"completion_tokens", 5}, {"prompt_tokens", 7}, {"total_tokens", 12}};
  // ordered_json compares keys in order. Building the end payload from a plain json sorts them by
  // name, so the expected order is model, success, usage.
  EXPECT_EQ(app.stream_events("ask"),
            (std::vector<std::pair<std::string, ordered_json>>{
                {"text-chat-chunk", "I see"},
                {"text-chat-chunk", " a screen"},
                {"text-chat-end", ordered_json(json{{"model", nullptr}, {"success", true}, {"usage", usage}})}}));
  EXPECT_TRUE(app.stream_events("main").empty());
  EXPECT_TRUE(app.server.received("/api/usage/finalize").empty()) << "a vision question meters nothing";
}

// The limit is clamped, not refused: 0 and 250 become 400, 401 stays, 801 and 5000 become 800. A
// missing value takes the upper end.
TEST(Vision, AnswerLimitIsKeptWithin400And800) {
  VisionApp app;
  struct Case {
    // null stands for leaving the key out of the call.
    json given;
    int sent;
  };
  const std::vector<Case> cases = {{nullptr, 800}, {0, 400},   {250, 400}, {400, 400}, {401, 401},
                                   {799, 799},     {800, 800}, {801, 800}, {5000, 800}};
  for (const auto& c : cases) {
    // Drops the requests of earlier rounds, so that the size check counts this round's alone.
    app.server.clear_received();
    // An empty prompt and an image that is no data URL are passed on unchanged; judging them is
    // left to the server.
    json args = {{"prompt", ""}, {"imageData", "not a data url"}, {"token", kGood}};
    if (!c.given.is_null()) args["maxTokens"] = c.given;
    auto reply = app.f.call("stream_vision_chat", args);
    ASSERT_TRUE(reply.result) << c.given << ": " << reply.result.error();
    auto sent = app.server.received("/api/ai/openai/vision");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json_body()["maxTokens"], c.sent) << c.given;
    EXPECT_EQ(sent[0].json_body()["imageData"], "not a data url");
  }
}

TEST(Vision, BadArgumentsAndRefusalsSendNoEvents) {
  VisionApp app;
  const json base = {{"prompt", "p"}, {"imageData", "i"}, {"token", kGood}};
  // Only whole numbers that fit 32 unsigned bits are accepted: 4294967296 is one above the
  // largest, 4294967295.
  for (const json& bad : {json(-1), json(1.5), json(4294967296LL), json("400")}) {
    json args = base;
    args["maxTokens"] = bad;
    auto reply = app.f.call("stream_vision_chat", args);
    ASSERT_FALSE(reply.result) << bad;
    EXPECT_THAT(reply.result.error(), ::testing::StartsWith("invalid args `maxTokens` for command `stream_vision_chat`"));
  }
  for (const char* missing : {"prompt", "imageData", "token"}) {
    json args = base;
    args.erase(missing);
    auto reply = app.f.call("stream_vision_chat", args);
    ASSERT_FALSE(reply.result);
    EXPECT_THAT(reply.result.error(), ::testing::HasSubstr(std::string("missing required key ") + missing));
  }
  // Has to come before the next call, which does reach the server. Bad arguments are refused
  // without any request.
  EXPECT_TRUE(app.server.received().empty());

  auto refused = app.f.call("stream_vision_chat", {{"prompt", "p"}, {"imageData", "i"}, {"token", "expired"}});
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error(), "UNAUTHORIZED: Invalid session (401 Unauthorized)");
  // Covers all calls of this test and all windows, not just the asking one.
  EXPECT_TRUE(app.f.shell.events().empty());
}

TEST(Vision, BrokenStreamKeepsItsDeltasAndSendsNoEnd) {
  VisionApp app;
  Reply cut = Reply::openai_chat({"one", "two", "three"}, std::nullopt);
  cut.pieces.pop_back();  // no "[DONE]"
  cut.cut = true;
  // Replaces the server's usual answer, so it has to be set before the call.
  app.server.route("POST", "/api/ai/openai/vision", cut);
  auto reply = app.f.call("stream_vision_chat", {{"prompt", "p"}, {"imageData", "i"}, {"token", kGood}}, "ask");
  ASSERT_FALSE(reply.result);
  EXPECT_FALSE(reply.result.error().empty());
  auto events = app.stream_events("ask");
  // Three events that are all chunks leave no room for an end event. Text already shown is not
  // taken back, and the page learns of the break from the command's error.
  ASSERT_EQ(events.size(), 3u);
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "text-chat-chunk");
}

}  // namespace
}  // namespace dorv::service
