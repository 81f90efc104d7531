// The dialogs of the real program on a display with a window manager: the sign-in window closed
// by its close command goes and the program runs on; closed through the window manager, as its
// close button does, it ends the program with status 0. And the main bar dragged by its page.
#include <gtest/gtest.h>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

using namespace std::chrono_literals;

class DialogsGui : public GuiSuite<DialogsGui, Lifetime::test> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {.bridge = true}; }

  json call(const std::string& command, const json& args = json::object()) { return app().call("main", command, args); }
  bool window_exists(const std::string& label) {
    try {
      app().request({{"op", "window"}, {"label", label}});
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  // Polls until the window is gone; false when it is still there after the limit.
  bool wait_gone(const std::string& label, std::chrono::seconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (window_exists(label))
      if (std::chrono::steady_clock::now() > deadline) return false;
      else std::this_thread::sleep_for(20ms);
    return true;
  }
  // Opens the sign-in window and waits for its page; its X window.
  unsigned long open_auth() {
    EXPECT_EQ(call("open_auth_window"), (json{{"value", nullptr}}));
    app().request({{"op", "wait_loaded"}, {"window", "auth"}});
    auto described = app().request({{"op", "window"}, {"label", "auth"}});
    EXPECT_EQ(described["visible"], true);
    return described.value("xid", 0ul);
  }
};

TEST_F(DialogsGui, TheSignInWindowClosedByItsCommandGoesAndByTheWindowManagerEndsTheProgram) {
  ASSERT_NE(open_auth(), 0ul);
  EXPECT_EQ(call("close_auth_window"), (json{{"value", nullptr}}));
  ASSERT_TRUE(wait_gone("auth"));
  // The program would have ended inside the close request: it still answers.
  EXPECT_EQ(call("has_notch"), (json{{"value", false}}));
  auto status = call("get_permissions_status");
  EXPECT_EQ(status, (json{{"value", {{"screen", "granted"}, {"accessibility", "granted"}, {"platform", "linux"}}}}))
      << status;

  // A new sign-in window, closed the way its close button does: the window manager asks it.
  unsigned long xid = open_auth();
  ASSERT_NE(xid, 0ul);
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!managed(xid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(managed(xid)) << output_of("wmctrl -l");
  std::ostringstream hex;
  hex << "0x" << std::hex << xid;
  ASSERT_EQ(std::system(("wmctrl -i -c " + hex.str()).c_str()), 0);
  EXPECT_EQ(app().wait_for_exit(20s), std::optional<int>(0)) << app().output();
}

// The page drags the bar by the pointer's physical position, halves away from zero.
TEST_F(DialogsGui, TheBarDraggedByItsPageFollowsThePointer) {
  auto wait_position = [&](const json& expected) { return app().wait_window("main", "position", expected); };
  auto at = [](int x, int y) { return json{{"x", x}, {"y", y}}; };
  const json start = app().wait_centred("main", 1920, 1080);
  const int mx = start["x"], my = start["y"];
  ASSERT_EQ(call("hud_drag_start", {{"mouseX", mx + 40}, {"mouseY", my + 20}}), (json{{"value", nullptr}}));
  for (int step = 1; step <= 3; ++step) {
    ASSERT_EQ(call("hud_drag_move", {{"mouseX", mx + 40 + 30 * step + 0.5}, {"mouseY", my + 20 + 20 * step}}),
              (json{{"value", nullptr}}));
    ASSERT_EQ(wait_position(at(mx + 30 * step + 1, my + 20 * step)), at(mx + 30 * step + 1, my + 20 * step));
  }
  ASSERT_EQ(call("hud_drag_end"), (json{{"value", nullptr}}));
  // Ended: a move no longer moves it.
  ASSERT_EQ(call("hud_drag_move", {{"mouseX", 5}, {"mouseY", 5}}), (json{{"value", nullptr}}));
  EXPECT_EQ(app().eval("main", "return null"), nullptr);
  EXPECT_EQ(app().describe("main")["position"], at(mx + 91, my + 60));
}

}  // namespace
}  // namespace dorv::gui
