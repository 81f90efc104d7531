// The Ask history window in the real program, with a window manager: shown again after it was
// hidden, it lists what was stored meanwhile, and a real click on a row hands the conversation to
// the Ask window and hides the history window.
#include <gtest/gtest.h>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

using namespace std::chrono_literals;

class HistoryGui : public GuiSuite<HistoryGui, Lifetime::test> {
 protected:
  friend GuiSuite;
  // Windows are placed from the bar's place: the bar first takes its own, in the middle.
  static GuiOptions options() { return {.bridge = true, .centred = true, .artifacts = "history"}; }

  json call(const std::string& command, const json& args = json::object()) { return app().call("main", command, args); }
  void open(const std::string& command, const std::string& label) {
    ASSERT_EQ(call(command), (json{{"value", nullptr}})) << command;
    ASSERT_EQ(app().wait_window(label, "visible", true), true) << label;
    app().request({{"op", "wait_loaded"}, {"window", label}});
  }
  // Waits until the history window lists these conversation ids, in order; the last list read.
  json wait_rows(const json& expected) {
    return app().eval_until("inputhistory", "return [...document.querySelectorAll('[data-testid=conversation-row]')].map((r) => r.dataset.id)",
                            expected, 20s);
  }

  // A real pointer click in the middle of what the selector names in the window's page.
  void click(const std::string& window, const std::string& selector) {
    click_in_page(app(), window, selector);
  }
};

TEST_F(HistoryGui, ShownAgainTheAskHistoryListsWhatWasStoredMeanwhileAndAPickGoesToAskAlone) {
  open("open_input_window", "input");
  open("open_context_window", "context");
  // The owners hear what is sent to them; the Vision window must hear nothing of an Ask pick.
  for (const std::string owner : {"input", "context"})
    app().eval(owner, "window.__picked = []; await window.__dorvPage.listen('conversationhistory:selected', (p) => "
                      "window.__picked.push(p.id), { target: " + json(owner).dump() + " }); return null;");

  json before = call("create_conversation", {{"title", "Préparation"}, {"conversationType", "ask"}});
  ASSERT_TRUE(before.contains("value")) << before;
  const std::string first = before["value"]["id"];

  open("open_input_history_window", "inputhistory");
  ASSERT_EQ(wait_rows(json::array({first})), json::array({first}));
  // Its start-up script named the type it lists, and its page took it.
  EXPECT_EQ(app().eval("inputhistory", "return window.__conversationHistoryInitialType"), "ask");
  EXPECT_EQ(app().eval("inputhistory", "document.querySelector('[data-testid=conversation-filter-toggle]').click(); "
                                       "await new Promise((r) => requestAnimationFrame(r)); "
                                       "return document.querySelector('[data-testid=conversation-chip-ask]')?.getAttribute('aria-pressed')"),
            "true");

  ASSERT_EQ(call("close_input_history_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(app().wait_window("inputhistory", "visible", false), false);
  json added = call("create_conversation", {{"title", "Entretien Acme"}, {"conversationType", "ask"}});
  ASSERT_TRUE(added.contains("value")) << added;
  const std::string id = added["value"]["id"];

  // The window is kept and shown again, with the back end's show event instead of a new page.
  open("open_input_history_window", "inputhistory");
  EXPECT_EQ(wait_rows(json::array({id, first})), json::array({id, first}));
  EXPECT_EQ(app().eval("inputhistory", "return document.querySelector('[data-id=\"" + id +
                                           "\"] [data-testid=conversation-title]').textContent"),
            "Entretien Acme");
  auto shot = (artifacts() / "input-history.png").string();
  app().request({{"op", "screenshot"}, {"window", "inputhistory"}, {"path", shot}});
  EXPECT_GT(fs::file_size(shot), 200u);

  click("inputhistory", "[data-id=\"" + id + "\"] [data-testid=conversation-pick]");
  EXPECT_EQ(app().wait_window("inputhistory", "visible", false), false);
  EXPECT_EQ(app().eval_until("input", "return window.__picked", json::array({id})), json::array({id}));
  // The history sent its pick before it asked to be hidden; by now the Vision window had it too.
  EXPECT_EQ(app().eval("context", "return window.__picked"), json::array());
  EXPECT_EQ(app().describe("input")["visible"], true);
}

}  // namespace
}  // namespace dorv::gui
