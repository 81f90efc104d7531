// A user's typed question and screenshot question in the real program, on an X display with a
// window manager, against the stand-in web service, driven with the real pointer and keyboard: the
// Ask window opens from the bar, streams its answer, keeps it in a conversation that the history
// window hands back after a new one was started; the Vision window opens from the bar on its
// analysis of the screen, and a follow-up question gets its own answer below it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "gui/gui_suite.hpp"
#include "gui/stored_rows.hpp"
#include "support/jpeg_reader.hpp"

namespace dorv::gui {
namespace {

using dorv::testing::Reply;
using dorv::testing::StreamWriter;
using dorv::testing::WebServiceStandIn;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Tall enough for the bar and the windows that hang below it.
constexpr int kScreenWidth = 1920, kScreenHeight = 1440;
// The capture goes out fitted into 1400 x 900 with the screen's proportions.
constexpr unsigned kShotWidth = 1200, kShotHeight = 900;
constexpr const char* kStream = "/api/ai/openai/stream";
constexpr const char* kVision = "/api/ai/openai/vision";

// Holds a streamed answer back until the test has seen its first part on screen. Opened at the
// latest when the suite ends, so that the stand-in's thread never waits for a test that failed.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A chat stream that sends its first delta, waits at the gate, then sends the others.
Reply held_answer(const std::vector<std::string>& deltas, const json& usage, std::shared_ptr<Gate> gate) {
  Reply whole = Reply::openai_chat(deltas, usage);
  Reply held;
  held.headers = whole.headers;
  held.stream = [pieces = whole.pieces, gate](StreamWriter& out) {
    if (!out.write(pieces.front())) return;
    gate->wait();
    for (std::size_t i = 1; i < pieces.size(); ++i)
      if (!out.write(pieces[i])) return;
  };
  return held;
}

class JourneyAskAndVision : public GuiSuite<JourneyAskAndVision> {
 protected:
  friend GuiSuite;
  // Windows are placed from the bar's place: the bar first takes its own, in the middle.
  static GuiOptions options() {
    return {.screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
            .service = true,
            .centred = true,
            .wait = 20s,
            .artifacts = "journeys/ask-vision"};
  }
  static void TearDownTestSuite() {
    gate_->open();
    GuiSuite::TearDownTestSuite();
  }

  // The messages of the window's chat as the user reads them, the user's without their badge.
  json messages_until(const std::string& window, const json& expected) {
    return eval_until(window, "return [...document.querySelectorAll('[role=log] [data-from]')].map((e) => e.textContent.replace(/ME$/, ''))",
                      expected);
  }
  json focused_until(const std::string& window, const std::string& id) {
    return eval_until(window, "return document.activeElement?.getAttribute('data-testid') ?? ''", id);
  }

  // A real pointer click in the middle of what `selector` names, once the page shows it and X has
  // the window on the screen; the window is made the active one first, so that keys reach it.
  void click(const std::string& window, const std::string& selector) {
    ASSERT_EQ(eval_until(window, "return !!document.querySelector(" + json(selector).dump() + ")", true), true) << selector;
    wait_map_state(app(), window, "IsViewable");
    activate(window);
    click_in_page(app(), window, selector);
  }

  // A button of the main bar, pressed once the bar has settled where a click finds it.
  void press_bar(const std::string& id, const std::string& opens) {
    wait_bar_settled(app());
    click("main", test_id(id));
    ASSERT_EQ(app().wait_window(opens, "visible", true), true) << opens;
    app().request({{"op", "wait_loaded"}, {"window", opens}});
    wait_map_state(app(), opens, "IsViewable");
  }

  // Clicks into the window's chat box and types a question, then Return.
  void ask(const std::string& window, const std::string& question) {
    click(window, test_id("chat-input"));
    ASSERT_EQ(focused_until(window, "chat-input"), "chat-input");
    xdotool("type --delay 15 " + json(question).dump());
    // The keys go through the web view's own queue: Return only once all of them are in the box.
    ASSERT_EQ(eval_until(window, "return document.querySelector('[data-testid=chat-input]').value", question), question);
    xdotool("key Return");
  }

  static inline std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(JourneyAskAndVision, ATypedQuestionStreamsItsAnswerAndTheHistoryHandsItsConversationBack) {
  service().route("POST", kStream,
                  held_answer({"A heap is a ", "**complete binary tree** ", "whose parent is never below its children."},
                              json{{"total_tokens", 42}}, gate_));
  press_bar("hub-ask", "input");
  ASSERT_EQ(eval_until("input", "return !!document.querySelector('[data-testid=chat-empty]')", true), true);
  screenshot("input", "1-ask-opened");

  ask("input", "What is a heap?");
  ASSERT_TRUE(service().wait_for(kStream, 1, 20s));
  json body = service().received(kStream).at(0).json_body();
  ASSERT_TRUE(body.contains("messages")) << body;
  EXPECT_EQ(body["messages"].back(), (json{{"role", "user"}, {"content", "What is a heap?"}}));

  // The first part is on screen while the rest is still held at the stand-in.
  EXPECT_EQ(eval_until("input", "return document.querySelector('[data-testid=chat-stream]')?.textContent.includes('A heap is a') ?? false", true),
            true);
  EXPECT_EQ(text_of("input", test_id("ask-status")), "Responding…");
  screenshot("input", "2-ask-streaming");
  gate_->open();
  const json answered{"What is a heap?", "A heap is a complete binary tree whose parent is never below its children."};
  EXPECT_EQ(messages_until("input", answered), answered);
  EXPECT_EQ(eval_until("input", "return document.querySelector('[data-testid=ask-status]').textContent", "Ready"), "Ready");
  screenshot("input", "3-ask-answered");

  // A new conversation from the history window leaves the chat empty.
  click("input", test_id("chat-history"));
  ASSERT_EQ(app().wait_window("inputhistory", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "inputhistory"}});
  click("inputhistory", test_id("conversation-new"));
  ASSERT_EQ(app().wait_window("inputhistory", "visible", false), false);
  EXPECT_EQ(messages_until("input", json::array()), json::array());
  EXPECT_EQ(eval_until("input", "return !!document.querySelector('[data-testid=chat-empty]')", true), true);

  // Opened again, the history lists the question's conversation under its title and last answer;
  // picked, it is back in the Ask window.
  wait_map_state(app(), "inputhistory", "IsUnMapped");
  ASSERT_EQ(eval_until("input", "return document.querySelector('[data-testid=chat-history]').getAttribute('aria-pressed')", "false"), "false");
  click("input", test_id("chat-history"));
  ASSERT_EQ(app().wait_window("inputhistory", "visible", true), true);
  const char* row = R"JS(
    const row = [...document.querySelectorAll('[data-testid=conversation-row]')]
      .find((r) => r.querySelector('[data-testid=conversation-title]')?.textContent === 'What is a heap');
    return row ? [row.dataset.id, row.querySelector('[data-testid=conversation-last]').textContent] : null;)JS";
  json listed = app().eval_until("inputhistory", std::string(R"JS(const r = (() => {)JS") + row + "})(); return r?.[1] ?? null;",
                                 "A heap is a **complete binary tree** whose parent is never below its children.", 20s);
  ASSERT_EQ(listed, "A heap is a **complete binary tree** whose parent is never below its children.");
  const std::string id = app().eval("inputhistory", row)[0].get<std::string>();
  screenshot("inputhistory", "4-ask-history");
  click("inputhistory", "[data-id=\"" + id + "\"] [data-testid=conversation-pick]");
  ASSERT_EQ(app().wait_window("inputhistory", "visible", false), false);
  EXPECT_EQ(messages_until("input", answered), answered);
  screenshot("input", "5-ask-reopened");

  // The store holds that conversation as the history showed it.
  auto rows = conversation_rows_until(app().home(),
                                      "SELECT c.id, c.type, c.title, m.role, m.content FROM conversation_messages m "
                                      "JOIN conversations c ON c.id = m.conversationId ORDER BY m.rowid",
                                      5, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{id, "ask", "What is a heap", "user", "What is a heap?"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{id, "ask", "What is a heap", "assistant",
                                               "A heap is a **complete binary tree** whose parent is never below its children."}));
}

TEST_F(JourneyAskAndVision, TheVisionWindowAnalysesTheScreenAndAnswersAFollowUpBelowIt) {
  service().clear_received();
  service().route("POST", kVision, Reply::openai_chat({"A chat window ", "about **heaps**."}, std::nullopt));
  service().route("POST", kStream, Reply::openai_chat({"It explains ", "binary heaps."}, json{{"total_tokens", 12}}));
  press_bar("hub-vision", "context");

  // The window opens on its own analysis of a capture of the whole screen.
  ASSERT_TRUE(service().wait_for(kVision, 1, 20s));
  json body = service().received(kVision).at(0).json_body();
  ASSERT_TRUE(body.contains("imageData")) << body.dump().substr(0, 200);
  auto image = dorv::testing::decode_jpeg_data_url(body["imageData"].get<std::string>());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, kShotWidth);
  EXPECT_EQ(image->height, kShotHeight);
  const std::string log_has = "return !!document.querySelector('[role=log]')?.textContent.includes(";
  EXPECT_EQ(eval_until("context", log_has + json("A chat window about heaps.").dump() + ")", true), true);
  EXPECT_EQ(eval_until("context", "return document.querySelector('[data-testid=vision-status]')?.textContent", "Ready"), "Ready");
  screenshot("context", "6-vision-analysed");

  ask("context", "What does it explain?");
  ASSERT_TRUE(service().wait_for(kStream, 1, 20s));
  json chat = service().received(kStream).at(0).json_body();
  ASSERT_TRUE(chat.contains("messages")) << chat;
  EXPECT_EQ(chat["messages"], (json{{{"role", "assistant"}, {"content", "A chat window about **heaps**."}},
                                    {{"role", "user"}, {"content", "What does it explain?"}}}));
  EXPECT_EQ(eval_until("context", log_has + json("It explains binary heaps.").dump() + ")", true), true);
  EXPECT_EQ(eval_until("context", "return document.querySelector('[data-testid=vision-status]')?.textContent", "Ready"), "Ready");
  // Both answers on screen, the analysis first.
  EXPECT_EQ(app().eval("context", "const t = document.querySelector('[role=log]').textContent; "
                                  "return t.indexOf('A chat window about heaps.') < t.indexOf('It explains binary heaps.')"),
            true);
  screenshot("context", "7-vision-follow-up");
}

}  // namespace
}  // namespace dorv::gui
