// A user's first start of the real program on a display with a window manager, from a home with
// nothing in it: the guided tutorial pressed through with the real pointer, the sign-in completed
// through the web-service stand-in and the deep link a browser would hand over, the microphone step
// with no microphone until one is plugged in, the update check, then the main bar. A second start goes straight to the bar; "Restart
// tutorial" in the settings window brings the tutorial back, and once it is done again a setting
// changed in another window keeps the seen flag, so a third start goes to the bar too.
#include <gtest/gtest.h>

#include <fstream>

#include "gui/gui_suite.hpp"
// Last: Xlib's macros.
#include "gui/window_manager_probe.hpp"

namespace dorv::gui {
namespace {

using namespace std::chrono_literals;

const char* const kSteps[] = {"welcome", "listen", "vision-live", "ask-live", "notes-automatic", "notes-manual", "ready"};

class JourneyFirstStart : public GuiSuite<JourneyFirstStart, Lifetime::test> {
 protected:
  friend GuiSuite;
  // Tall enough for the settings window, which hangs 10 points below the centred bar. The program
  // hears the daemon's microphone, which the test unplugs and plugs in.
  static GuiOptions options() {
    return {.screen = "1920x1440x24", .sound = 0, .service = true, .start = false, .artifacts = "journeys/first-start"};
  }
  // The browser the sign-in page opens in: it only notes the address it was given.
  void prepare() { browser_ = install_test_browser(dir(), home(), dir() / "opened.txt"); }

  // `signed_in`: with the token the stand-in accepts from the start, else signed out.
  void start(bool fresh, bool signed_in) {
    start_app({"BROWSER=" + browser_.string(),
               std::string("DORV_DEV_AUTH_TOKEN=") + (signed_in ? testing::WebServiceStandIn::kGoodToken : "")},
              !fresh);
  }

  // The microphone unplugged or plugged in again, on the sound server the program hears.
  void microphone(bool plugged) {
    const std::string pactl = "pactl -s " + sound().server + " ";
    const std::string change = plugged ? "load-module module-virtual-source source_name=mic master=micsrc.monitor >/dev/null && " + pactl +
                                             "set-default-source mic"
                                       : "unload-module module-virtual-source";
    ASSERT_EQ(std::system((pactl + change + " >/dev/null").c_str()), 0) << change;
  }

  json onboarding_step() { return app().eval("main", "return document.querySelector('main')?.dataset.onboardingStep ?? null"); }
  json stored_settings() {
    std::ifstream in(home() / "data" / "com.dorv.app" / "dorv-settings.json");
    return json::parse(in);
  }

  // Each step's button pressed with the pointer once the step's entry has run and the button takes
  // presses; a picture of every step is kept.
  void press_through(const std::string& round) {
    for (int i = 0; i < 7; ++i) {
      const std::string ready =
          "const v = document.querySelector('[data-testid=view-tutorial]');"
          "const b = v?.querySelector('[data-testid=tutorial-next]');"
          "return !!b && v.dataset.stepIndex === '" +
          std::to_string(i) +
          "' && !b.disabled && !document.getAnimations().some((a) => a.animationName === 'tutorial-enter' && a.playState !== 'finished')";
      ASSERT_EQ(app().eval_until("main", ready, true, 20s), true) << "step " << kSteps[i];
      EXPECT_EQ(app().eval("main", "return document.querySelector('[data-testid=view-tutorial]').dataset.step"), kSteps[i]);
      save_screenshot(app(), "main", artifacts() / (round + "-" + std::to_string(i + 1) + "-" + kSteps[i] + ".png"));
      click_in_page(app(), "main", test_id("tutorial-next"));
    }
    // The wipe, then the onboarding goes on.
    ASSERT_EQ(app().eval_until("main", "return !!document.querySelector('[data-testid=view-tutorial]')", false, 20s), false);
  }

  // The main bar of 420 × 58 in the middle of the screen.
  void expect_bar() {
    wait_bar_settled(app());
    EXPECT_EQ(onboarding_step(), "done");
    EXPECT_EQ(app().wait_window("main", "outerSize", json{{"width", 420}, {"height", 58}}), (json{{"width", 420}, {"height", 58}}));
    EXPECT_EQ(app().wait_centred("main", 1920, 1440), (json{{"x", 750}, {"y", 691}}));
  }

  fs::path browser_;
};

TEST_F(JourneyFirstStart, TheTutorialSignInAndAMicrophonePluggedInLeadToTheBarAndLaterStartsGoToTheBar) {
  microphone(false);
  start(/*fresh=*/true, /*signed_in=*/false);
  ASSERT_EQ(app().eval_until("main", "return !!document.querySelector('[data-testid=view-tutorial]')", true, 30s), true) << app().output();
  EXPECT_EQ(app().describe("main")["visible"], true);
  EXPECT_EQ(app().wait_window("main", "outerSize", json{{"width", 1920}, {"height", 1440}}), (json{{"width", 1920}, {"height", 1440}}));
  // Dark while shown, in the language the settings start with.
  EXPECT_EQ(app().eval("main", "return window.__dorvStores.theme.getState().currentMode"), "dark");
  press_through("first-run");

  // Signed out: the sign-in dialog, with the main window hidden.
  EXPECT_EQ(app().wait_window("auth", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "auth"}});
  EXPECT_EQ(app().wait_window("main", "visible", false), false);
  EXPECT_EQ(stored_settings()["settings"]["hasSeenTutorial"], true);
  ASSERT_EQ(app().eval_until("auth", "return document.querySelector('[data-testid=auth-sign-in]')?.textContent ?? null", "Sign in"), "Sign in");
  save_screenshot(app(), "auth", artifacts() / "first-run-8-sign-in.png");
  // The full-screen main window is off the screen and the dialog on it, as the window manager has them.
  wait_map_state(app(), "main", "IsUnMapped");
  wait_map_state(app(), "auth", "IsViewable");
  WindowManagerProbe().sync();
  click_in_page(app(), "auth", test_id("auth-sign-in"));
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(dir() / "opened.txt") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(read_text(dir() / "opened.txt"), service().base_url() + "/signin?redirect=electron\n");
  // The browser's page sends the user back through the program's deep link: a second launch.
  EXPECT_EQ(app().launch_again({"dorv://auth?code=one-time-4711&source=desktop"}, 20s), 0);
  EXPECT_TRUE(service().wait_for("/api/auth/electron/exchange", 1, 20s));

  // No microphone: the permissions dialog says none was found and offers to look again.
  EXPECT_EQ(app().wait_window("permissions", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "permissions"}});
  const std::string missing =
      "return document.querySelector('[data-testid=permission-microphone]')?.dataset.granted === 'false' &&"
      " !!document.querySelector('[data-testid=permission-microphone-status]')";
  ASSERT_EQ(app().eval_until("permissions", missing, true), true);
  EXPECT_EQ(app().describe("main")["visible"], false);
  save_screenshot(app(), "permissions", artifacts() / "first-run-9-no-microphone.png");
  // Plugged in: the dialog, which looks again every 1.5 s, finds it and goes on; the update
  // stand-in has nothing new, and the bar comes.
  microphone(true);
  expect_bar();
  save_screenshot(app(), "main", artifacts() / "first-run-10-bar.png");

  // A second start: straight to the bar.
  start(/*fresh=*/false, /*signed_in=*/true);
  expect_bar();
  EXPECT_EQ(app().eval("main", "return !!document.querySelector('[data-testid=view-tutorial]')"), false);

  // "Restart tutorial" in the settings window brings the tutorial back.
  ASSERT_EQ(app().call("main", "open_panel_window"), (json{{"value", nullptr}}));
  app().request({{"op", "wait_loaded"}, {"window", "panel"}});
  ASSERT_EQ(app().eval_until("panel", "return !!document.querySelector('[data-testid=tab-account]')", true), true);
  click_in_page(app(), "panel", test_id("tab-account"));
  ASSERT_EQ(app().eval_until("panel", "return !!document.querySelector('[data-testid=restart-tutorial]')", true), true);
  click_in_page(app(), "panel", test_id("restart-tutorial"));
  ASSERT_EQ(app().eval_until("main", "return !!document.querySelector('[data-testid=view-tutorial]')", true, 30s), true);
  EXPECT_EQ(app().wait_window("main", "visible", true), true);
  press_through("restarted");
  expect_bar();
  EXPECT_EQ(stored_settings()["settings"]["hasSeenTutorial"], true);

  // A setting changed in another window, whose page may still hold the flag as it was: kept set.
  ASSERT_EQ(app().call("main", "open_panel_window"), (json{{"value", nullptr}}));
  app().request({{"op", "wait_loaded"}, {"window", "panel"}});
  ASSERT_EQ(app().eval("panel", "return await window.__dorvStores.settings.getState().setAlwaysOnTop(false)"), true);
  EXPECT_EQ(stored_settings()["settings"]["alwaysOnTop"], false);
  EXPECT_EQ(stored_settings()["settings"]["hasSeenTutorial"], true);

  // A third start: the bar again.
  start(/*fresh=*/false, /*signed_in=*/true);
  expect_bar();
}

}  // namespace
}  // namespace dorv::gui
