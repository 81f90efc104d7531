// The Vision window inside the real program, on an X display with a window manager, against the
// stand-in web service: its first analysis sends a capture of the whole X screen and streams the
// answer, a typed follow-up streams its own, and all of it lands in one conversation. Hidden and
// shown again, the window analyses once more in auto mode and not at all in on-question mode; the
// mode is picked with the real pointer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/gui_suite.hpp"
#include "gui/stored_rows.hpp"
#include "support/jpeg_reader.hpp"

namespace dorv::gui {
namespace {

using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Tall enough for the bar and the window docked below it. The back end sends a capture fitted
// into 1400 x 900 with the screen's proportions: 1920 x 1080 arrives as 1400 x 788.
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr unsigned kShotWidth = 1400, kShotHeight = 788;
constexpr const char* kVision = "/api/ai/openai/vision";

class VisionGui : public GuiSuite<VisionGui> {
 protected:
  friend GuiSuite;
  static GuiOptions options() {
    return {.screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", .service = true, .artifacts = "vision"};
  }

  json eval_until(const std::string& body, const json& expected) { return app().eval_until("context", body, expected, 20s); }
  json log_has(const std::string& text) {
    return eval_until("return !!document.querySelector('[role=log]')?.textContent.includes(" + json(text).dump() + ")", true);
  }
  json status() { return app().eval("context", "return document.querySelector('[data-testid=vision-status]').textContent"); }
  json ready() { return eval_until("return document.querySelector('[data-testid=vision-status]')?.textContent", "Ready"); }
  json stored(const std::string& key, const std::string& area = "localStorage") {
    return app().eval("context", "return " + area + ".getItem(" + json(key).dump() + ")");
  }

  // A real pointer click on the element of the window's page, the window made the active one
  // first so that the keys typed next reach it.
  void click(const std::string& window, const std::string& selector) {
    activate(window);
    click_in_page(app(), window, selector);
  }

  // Picks the analysis mode with the real pointer: the choice opens on the press, the option
  // takes the click, and the keyboard is back on the choice.
  void pick_mode(const std::string& mode) {
    click("context", test_id("vision-mode"));
    ASSERT_EQ(eval_until("return !!document.querySelector('[data-testid=vision-mode-menu]')", true), true);
    click_in_page(app(), "context", test_id("vision-mode-" + mode));
    ASSERT_EQ(eval_until("return !!document.querySelector('[data-testid=vision-mode-menu]')", false), false);
    EXPECT_EQ(eval_until("return document.activeElement?.getAttribute('data-testid')", "vision-mode"), "vision-mode");
    EXPECT_EQ(stored("dorv_vision_analyze_mode"), mode);
  }

  // Hides the window with its close button; the root forgets the analysis it showed.
  void hide() {
    click("context", "[data-testid=window-titlebar] .window-close");
    ASSERT_EQ(app().wait_window("context", "visible", false), false);
    EXPECT_EQ(eval_until("return localStorage.getItem('vision-last-response')", nullptr), nullptr);
  }

  // Shows it again with the main bar's button, and returns once the page has handled the show:
  // its own listener heard it, and the renders and effects that follow have run.
  void show() {
    app().eval("context", "window.__shown = false; await window.__dorvPage.listen('window-visibility-changed', (p) => { "
                          "if (p?.window === 'context' && p.visible) window.__shown = true; }); return null;");
    wait_bar_settled(app());
    click("main", test_id("hub-vision"));
    ASSERT_EQ(app().wait_window("context", "visible", true), true);
    ASSERT_EQ(eval_until("return window.__shown", true), true);
    app().eval("context", "const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r))); "
                          "await frame(); await frame(); return null;");
  }

  // The stored vision conversations' messages, read from the program's own database file.
  Rows stored_until(std::size_t count) {
    return conversation_rows_until(app().home(),
                                   "SELECT c.id, m.role, m.type, m.content FROM conversation_messages m "
                                   "JOIN conversations c ON c.id = m.conversationId WHERE c.type = 'vision' ORDER BY m.rowid",
                                   4, count);
  }
};

TEST_F(VisionGui, TheFirstAnalysisSendsACaptureOfTheScreenAndAFollowUpStreamsIntoTheSameConversation) {
  service().route("POST", kVision, Reply::openai_chat({"A terminal ", "with a **build** running."}, std::nullopt));
  ASSERT_EQ(app().call("main", "open_context_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(app().wait_window("context", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "context"}});

  // The window opens on its own analysis of the whole X screen.
  ASSERT_TRUE(service().wait_for(kVision, 1, 20s));
  auto request = service().received(kVision).at(0);
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + WebServiceStandIn::kGoodToken);
  json body = request.json_body();
  ASSERT_TRUE(body.contains("imageData")) << request.body.substr(0, 200);
  EXPECT_THAT(body["prompt"].get<std::string>(), ::testing::StartsWith("Analyze the screenshot and act per the rules."));
  auto image = dorv::testing::decode_jpeg_data_url(body["imageData"].get<std::string>());
  ASSERT_TRUE(image) << body["imageData"].get<std::string>().substr(0, 40);
  EXPECT_EQ(image->width, kShotWidth);
  EXPECT_EQ(image->height, kShotHeight);

  EXPECT_EQ(log_has("A terminal with a build running."), true);
  EXPECT_EQ(ready(), "Ready");
  EXPECT_EQ(stored("vision-last-response"), "A terminal with a **build** running.");
  screenshot("context", "vision-analysed");

  // A typed question goes out with the analysis before it and streams its answer below it.
  service().route("POST", "/api/ai/openai/stream", Reply::openai_chat({"It is ", "a `make` build."}, json{{"total_tokens", 12}}));
  click("context", test_id("chat-input"));
  ASSERT_EQ(eval_until("return document.activeElement?.getAttribute('data-testid')", "chat-input"), "chat-input");
  xdotool("type --delay 15 'Which build tool?'");
  xdotool("key Return");
  ASSERT_TRUE(service().wait_for("/api/ai/openai/stream", 1, 20s));
  json chat = service().received("/api/ai/openai/stream").at(0).json_body();
  ASSERT_TRUE(chat.contains("messages")) << chat;
  EXPECT_EQ(chat["messages"], (json{{{"role", "assistant"}, {"content", "A terminal with a **build** running."}},
                                    {{"role", "user"}, {"content", "Which build tool?"}}}));
  EXPECT_EQ(log_has("It is a make build."), true);
  EXPECT_EQ(ready(), "Ready");
  screenshot("context", "vision-follow-up");

  // Prompt, analysis, question and answer, in that order, in one vision conversation.
  auto rows = stored_until(4);
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(row[0], rows[0][0]);
  EXPECT_EQ(rows[0][1], "user");
  EXPECT_THAT(rows[0][3], ::testing::StartsWith("Analyze the screenshot"));
  EXPECT_EQ(rows[1], (std::vector<std::string>{rows[0][0], "assistant", "vision", "A terminal with a **build** running."}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{rows[0][0], "user", "vision", "Which build tool?"}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{rows[0][0], "assistant", "vision", "It is a `make` build."}));
}

TEST_F(VisionGui, ShownAgainTheWindowAnalysesOnceInAutoModeAndNotAtAllOnQuestion) {
  ASSERT_EQ(app().wait_window("context", "visible", true), true);
  ASSERT_EQ(ready(), "Ready");
  pick_mode("auto");
  EXPECT_EQ(app().eval("context", "return document.querySelector('[data-testid=vision-mode]').textContent"), "Auto");
  screenshot("context", "vision-auto-picked");

  hide();
  service().clear_received();
  service().route("POST", kVision, Reply::openai_chat({"An editor ", "with a failing test."}, std::nullopt));
  show();
  // The ticket keeps analyses 5 s apart, so this one may wait for the next attempt.
  ASSERT_TRUE(service().wait_for(kVision, 1, 20s));
  EXPECT_EQ(log_has("An editor with a failing test."), true);
  EXPECT_EQ(ready(), "Ready");
  EXPECT_EQ(service().received(kVision).size(), 1u);
  screenshot("context", "vision-auto-again");

  // On question: hidden and shown, the window keeps the analysis as the chat's first message and
  // starts nothing; a start would have stamped a new lock time at once.
  pick_mode("on-question");
  hide();
  service().clear_received();
  json lock = stored("vision-lock-timestamp", "sessionStorage");
  ASSERT_TRUE(lock.is_string()) << lock;
  show();
  EXPECT_EQ(stored("vision-lock-timestamp", "sessionStorage"), lock);
  EXPECT_EQ(status(), "Ready");
  EXPECT_EQ(log_has("An editor with a failing test."), true);
  EXPECT_TRUE(service().received(kVision).empty());
  screenshot("context", "vision-on-question-shown");
}

}  // namespace
}  // namespace dorv::gui
