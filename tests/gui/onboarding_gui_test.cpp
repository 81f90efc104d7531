// The onboarding in the real program on a display with a window manager: a user who saw the
// tutorial but is signed out gets the sign-in dialog with the main window hidden, and closing the
// dialog ends the program. Then, signed in, the brightness slider moved with the real pointer
// repaints the main bar and an open settings window.
#include <gtest/gtest.h>

#include <sstream>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

using namespace std::chrono_literals;

class OnboardingGui : public GuiSuite<OnboardingGui, Lifetime::test> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {.start = false, .loaded = false, .artifacts = "onboarding"}; }
  void start(const std::vector<std::string>& env = {}) { start_app(env); }
  std::string opacity_in(const std::string& window) {
    return app().eval(window, "return document.documentElement.getAttribute('data-background-opacity')").get<std::string>();
  }
};

TEST_F(OnboardingGui, SignedOutTheSignInDialogShowsWithTheMainWindowHiddenAndClosingItEndsTheProgram) {
  start({"DORV_DEV_AUTH_TOKEN="});
  EXPECT_EQ(app().wait_window("auth", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "auth"}});
  EXPECT_EQ(app().wait_window("main", "visible", false), false);
  EXPECT_EQ(app().eval_until("main", "return document.querySelector('main')?.dataset.onboardingStep ?? null", "auth"), "auth");
  EXPECT_EQ(app().eval_until("auth", "return document.querySelector('[data-testid=auth-sign-in]')?.textContent ?? null", "Sign in"),
            "Sign in");
  EXPECT_EQ(app().eval("main", "return !!document.querySelector('[data-testid=hub]')"), false);
  save_screenshot(app(), "auth", artifacts() / "sign-in-dialog.png");

  // Closed the way its close button does: the window manager asks it to close.
  const unsigned long xid = app().describe("auth")["xid"].get<unsigned long>();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!managed(xid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(managed(xid)) << output_of("wmctrl -l");
  std::ostringstream hex;
  hex << "0x" << std::hex << xid;
  ASSERT_EQ(std::system(("wmctrl -i -c " + hex.str()).c_str()), 0);
  EXPECT_EQ(app().wait_for_exit(20s), std::optional<int>(0)) << app().output();
}

TEST_F(OnboardingGui, TheBrightnessSliderMovedByThePointerRepaintsTheBarAndAnOpenSettingsWindow) {
  start();
  app().request({{"op", "wait_loaded"}, {"window", "main"}});
  wait_bar_settled(app());
  app().wait_centred("main", 1920, 1080);
  click_in_page(app(), "main", test_id("hub-opacity"));
  EXPECT_EQ(app().wait_window("hubbrightness", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "hubbrightness"}});
  ASSERT_EQ(app().call("main", "open_panel_window"), (json{{"value", nullptr}}));
  app().request({{"op", "wait_loaded"}, {"window", "panel"}});
  const std::string before = opacity_in("main");
  EXPECT_EQ(opacity_in("panel"), before);
  EXPECT_EQ(app().eval_until("hubbrightness", "return !!document.querySelector('[data-testid=hubbrightness-slider]')", true), true);

  // Dragged with the real pointer from its thumb to just past its right end, where it holds 100
  // whatever the thumb's size: the values on the way are all lower.
  json rect = app().eval("hubbrightness",
                         "const r = document.querySelector('[data-testid=hubbrightness-slider]').getBoundingClientRect();"
                         "return { x: r.x, y: r.y + r.height / 2, width: r.width };");
  json w = app().describe("hubbrightness");
  const double s = w["scaleFactor"].get<double>();
  const auto [page_x, page_y] = page_origin(w);
  const int left = page_x + static_cast<int>(rect["x"].get<double>() * s);
  const int y = page_y + static_cast<int>(rect["y"].get<double>() * s);
  const int width = static_cast<int>(rect["width"].get<double>() * s);
  const int from = left + width * std::stoi(before) / 100, to = left + width + 4;
  xdotool("mousemove " + std::to_string(from) + " " + std::to_string(y) + " mousedown 1");
  for (int x = from; x <= to; x += 8) xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
  xdotool("mousemove " + std::to_string(to) + " " + std::to_string(y) + " mouseup 1");

  const std::string value = "document.querySelector('[data-testid=hubbrightness-value]').textContent";
  ASSERT_EQ(app().eval_until("hubbrightness", "return " + value, "100%"), "100%") << "from " << before;
  const std::string after = "100";
  EXPECT_EQ(opacity_in("hubbrightness"), after);
  EXPECT_EQ(app().eval_until("main", "return document.documentElement.getAttribute('data-background-opacity')", after), after);
  EXPECT_EQ(app().eval_until("panel", "return document.documentElement.getAttribute('data-background-opacity')", after), after);
  save_screenshot(app(), "hubbrightness", artifacts() / "brightness-window.png");
  save_screenshot(app(), "main", artifacts() / "main-bar-after-brightness.png");
  save_screenshot(app(), "panel", artifacts() / "settings-after-brightness.png");
}

}  // namespace
}  // namespace dorv::gui
