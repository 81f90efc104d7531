// The Ask window inside the real program, on an X display with a window manager, against the
// stand-in web service: a typed question streams its answer into the window and into the
// conversations database, the window settles at its fitted height, the history window opens beside
// it and hands a conversation back, and the model menu works from the keyboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/gui_suite.hpp"
#include "gui/stored_rows.hpp"

namespace dorv::gui {
namespace {

using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
using namespace std::chrono_literals;

class AskGui : public GuiSuite<AskGui> {
 protected:
  friend GuiSuite;
  // Windows are placed from the bar's place: the bar first takes its own, in the middle.
  static GuiOptions options() { return {.service = true, .centred = true, .wait = 20s, .artifacts = "ask"}; }

  json focused(const std::string& window) {
    return app().eval(window, "return document.activeElement?.getAttribute('data-testid') ?? ''");
  }

  // A real pointer click in the middle of the element of the window's page, the window made the
  // active one first so that the keys typed next reach it.
  void click(const std::string& window, const std::string& id) {
    activate(window);
    click_in_page(app(), window, test_id(id));
  }

  // Opens the Ask window and puts the keyboard in its box.
  void open_ask() {
    ASSERT_EQ(app().call("main", "open_input_window"), (json{{"value", nullptr}}));
    ASSERT_EQ(app().wait_window("input", "visible", true), true);
    ASSERT_EQ(has("input", "[data-testid=chat-input]"), true);
    click("input", "chat-input");
    ASSERT_EQ(eval_until("input", "return document.activeElement?.getAttribute('data-testid')", "chat-input"), "chat-input");
  }

  // The stored conversations, read from the program's own database file.
  Rows stored_until(std::size_t count) {
    return conversation_rows_until(app().home(),
                                   "SELECT c.type, c.title, m.role, m.content, CAST(IFNULL(m.tokensUsed, -1) AS TEXT) FROM conversation_messages m "
                                   "JOIN conversations c ON c.id = m.conversationId ORDER BY m.rowid",
                                   5, count);
  }
};

// A long answer in markdown: a heading, a list and a code block, taller than the window.
std::vector<std::string> long_answer() {
  std::vector<std::string> deltas{"## Heaps\n\n", "A heap is a **complete binary tree**:\n\n"};
  for (int i = 1; i <= 24; ++i) deltas.push_back("- property " + std::to_string(i) + " of the heap order\n");
  deltas.push_back("\n```ts\nconst top = heap[0];\n```\n");
  return deltas;
}

TEST_F(AskGui, ATypedQuestionStreamsItsAnswerIntoTheWindowAndTheDatabaseAndTheWindowSettlesAtItsFittedHeight) {
  service().route("POST", "/api/ai/openai/stream", Reply::openai_chat(long_answer(), json{{"total_tokens", 321}}));
  open_ask();
  xdotool("type --delay 15 'What is a heap?'");
  xdotool("key Return");
  ASSERT_TRUE(service().wait_for("/api/ai/openai/stream", 1, 20s));
  auto request = service().received("/api/ai/openai/stream").at(0);
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + WebServiceStandIn::kGoodToken);
  json body = request.json_body();
  ASSERT_TRUE(body.contains("messages")) << request.body;
  EXPECT_EQ(body["messages"].back(), (json{{"role", "user"}, {"content", "What is a heap?"}}));

  EXPECT_EQ(eval_until("input", "return document.querySelectorAll('[role=log] [data-from]').length", 2), 2);
  EXPECT_EQ(eval_until("input", "return document.querySelector('[data-testid=ask-status]').textContent", "Ready"), "Ready");
  json answer = app().eval("input", "return document.querySelectorAll('[role=log] [data-from]')[1].textContent");
  EXPECT_THAT(answer.get<std::string>(), ::testing::HasSubstr("complete binary tree"));
  EXPECT_THAT(answer.get<std::string>(), ::testing::HasSubstr("property 24"));

  // The long answer raises the window to its largest fitted height.
  json fitted{{"width", 600}, {"height", 480}};
  EXPECT_EQ(app().wait_window("input", "innerSize", fitted), fitted);
  screenshot("input", "ask-answered");

  auto rows = stored_until(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"ask", "What is a heap", "user", "What is a heap?", "-1"}));
  EXPECT_EQ(rows[1][2], "assistant");
  EXPECT_THAT(rows[1][3], ::testing::StartsWith("## Heaps\n\nA heap is a **complete binary tree**"));
  EXPECT_EQ(rows[1][4], "321");
}

TEST_F(AskGui, TheHistoryWindowOpensBesideTheAskWindowAndAPickReopensThatConversation) {
  ASSERT_EQ(app().wait_window("input", "visible", true), true);
  click("input", "chat-history");
  // The window is made by the command the click sends.
  ASSERT_EQ(app().wait_window("inputhistory", "visible", true), true);
  EXPECT_EQ(eval_until("input", "return document.querySelector('[data-testid=chat-history]').getAttribute('aria-pressed')", "true"), "true");
  json ask = app().describe("input");
  json history = app().describe("inputhistory");
  EXPECT_EQ(history["position"]["y"], ask["position"]["y"]);
  EXPECT_LE(history["position"]["x"].get<int>() + history["outerSize"]["width"].get<int>(), ask["position"]["x"].get<int>());
  ASSERT_EQ(has("inputhistory", "[data-testid=view-inputhistory]"), true);
  screenshot("inputhistory", "history-beside-ask");

  // Another stored conversation handed back as the history page hands back a picked row: the
  // record read from the store, through the event that only its owner hears.
  json picked = app().eval("inputhistory", R"JS(
    const ipc = window.__dorvPage;
    const message = (role, content, timestamp) => ({ role, content, type: "text", timestamp, tokensUsed: null, audioUrl: null, imageUrl: null, model: null });
    const created = await ipc.invoke("create_conversation", { title: "Graphs", conversationType: "ask", initialMessage: message("user", "What is BFS?", 1000) });
    await ipc.invoke("add_message", { conversationId: created.id, message: message("assistant", "Breadth-first search.", 1001) });
    const c = await ipc.invoke("get_conversation", { id: created.id });
    const record = {
      id: c.id, title: c.title, type: c.type, createdAt: c.createdAt, updatedAt: c.updatedAt,
      messages: c.messages.map((m) => ({ id: m.id, role: m.role, content: m.content, timestamp: m.timestamp, type: m.type })),
      metadata: { totalTokens: c.totalTokens, pinned: c.pinned },
    };
    await ipc.emitTo("input", "conversationhistory:selected", record);
    return c.id;)JS");
  ASSERT_TRUE(picked.is_string()) << picked;
  EXPECT_EQ(eval_until("input", "return document.querySelector('[data-testid=chat-history]').getAttribute('aria-pressed')", "false"), "false");
  EXPECT_EQ(eval_until("input", "return [...document.querySelectorAll('[role=log] [data-from]')].map((e) => e.textContent.replace(/ME$/, ''))",
                       json{"What is BFS?", "Breadth-first search."}),
            (json{"What is BFS?", "Breadth-first search."}));
  screenshot("input", "ask-reopened");

  // The next question extends the reopened conversation.
  service().clear_received();
  service().route("POST", "/api/ai/openai/stream", Reply::openai_chat({"Depth-first ", "search."}, json{{"total_tokens", 9}}));
  click("input", "chat-input");
  ASSERT_EQ(eval_until("input", "return document.activeElement?.getAttribute('data-testid')", "chat-input"), "chat-input");
  xdotool("type --delay 15 'And DFS?'");
  xdotool("key Return");
  ASSERT_TRUE(service().wait_for("/api/ai/openai/stream", 1, 20s));
  EXPECT_EQ(service().received("/api/ai/openai/stream").at(0).json_body()["messages"].size(), 3u);
  auto rows = stored_until(6);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4], (std::vector<std::string>{"ask", "Graphs", "user", "And DFS?", "-1"}));
  EXPECT_EQ(rows[5], (std::vector<std::string>{"ask", "Graphs", "assistant", "Depth-first search.", "9"}));

  // Four short messages: the window comes down from the long answer's 480 to what they need.
  EXPECT_EQ(eval_until("input", "return document.querySelector('[data-testid=ask-status]').textContent", "Ready"), "Ready");
  const char* target = R"JS(
    const h = (id, scroll) => { const e = document.querySelector(`[data-testid=${id}]`); return scroll ? e.scrollHeight : e.offsetHeight; };
    const t = h("window-titlebar") + h("chat-input-section") + h("chat-messages", true) + 24 + 16;
    return Math.abs(Math.min(480, Math.max(400, t)) - window.innerHeight) <= 10 && window.innerHeight < 470;)JS";
  EXPECT_EQ(eval_until("input", target, true), true) << app().describe("input")["innerSize"];
}

TEST_F(AskGui, TheModelMenuOpensWorksByKeyboardAndGivesTheFocusBack) {
  ASSERT_EQ(app().wait_window("input", "visible", true), true);
  click("input", "chat-input");
  ASSERT_EQ(eval_until("input", "return document.activeElement?.getAttribute('data-testid')", "chat-input"), "chat-input");
  // From the empty box (its send button is off), the toolbar's tools in order.
  for (std::string tool : {"chat-listen-context", "chat-history", "model-selector-ask"}) {
    xdotool("key Tab");
    EXPECT_EQ(eval_until("input", "return document.activeElement?.getAttribute('data-testid')", tool), tool);
  }
  xdotool("key Return");
  ASSERT_EQ(has("input", "[role=menu]"), true);
  EXPECT_EQ(app().eval("input", "return [...document.querySelectorAll('[role=menuitemradio]')].map((e) => e.textContent)"),
            (json{"GPTGPT", "Claude FastHaiku 4.5", "Claude AdvancedSonnet 5"}));
  EXPECT_EQ(eval_until("input", "return document.querySelector('[role=menu]').contains(document.activeElement)", true), true);
  screenshot("input", "model-menu-open");
  xdotool("key End");
  EXPECT_EQ(eval_until("input", "return document.activeElement?.textContent", "Claude AdvancedSonnet 5"), "Claude AdvancedSonnet 5");
  xdotool("key Return");
  EXPECT_EQ(eval_until("input", "return !!document.querySelector('[role=menu]')", false), false);
  EXPECT_EQ(eval_until("input", "return document.activeElement?.getAttribute('data-testid')", "model-selector-ask"), "model-selector-ask");
  EXPECT_EQ(app().eval("input", "return document.querySelector('[data-testid=model-selector-ask]').textContent"), "Claude Advanced");

  // Escape closes it again without a pick, the focus back on the button.
  xdotool("key Return");
  ASSERT_EQ(has("input", "[role=menu]"), true);
  xdotool("key Escape");
  EXPECT_EQ(eval_until("input", "return !!document.querySelector('[role=menu]')", false), false);
  EXPECT_EQ(focused("input"), "model-selector-ask");
  EXPECT_EQ(app().eval("input", "return document.querySelector('[data-testid=model-selector-ask]').textContent"), "Claude Advanced");

  // The next question goes to the Claude stream with its fixed model.
  service().clear_received();
  click("input", "chat-input");
  ASSERT_EQ(eval_until("input", "return document.activeElement?.getAttribute('data-testid')", "chat-input"), "chat-input");
  xdotool("type --delay 15 'Hi'");
  xdotool("key Return");
  ASSERT_TRUE(service().wait_for("/api/ai/claude/stream", 1, 20s));
  EXPECT_EQ(service().received("/api/ai/claude/stream").at(0).json_body()["model"], "claude-sonnet-5");
}

}  // namespace
}  // namespace dorv::gui
