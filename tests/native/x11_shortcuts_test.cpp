// The X11 shortcut facility against a real X server (run under xvfb-run), keys typed by xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "app/shortcut_state.hpp"
#include "app/shortcuts.hpp"
#include "platform/linux/x11_shortcuts.hpp"
#include "support/test_support.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
#undef Status

namespace dorv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// std::system returns after xdotool has exited. A failed ASSERT in this void helper leaves just
// the helper, so the calling test goes on and then stops at its own wait.
void type_keys(const std::string& xdotool_args) {
  std::string command = "xdotool " + xdotool_args;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class X11ShortcutsTest : public ::testing::Test {
 protected:
  // GDK reads the backend variable while it opens the display, so it is set before gtk_init_check.
  // The facility is registered with the app first and started last.
  void SetUp() override {
    ::setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run under xvfb-run";
    AppPaths paths{dir.path() / "data", dir.path() / "logs", dir.path() / "run"};
    app = std::make_shared<host::App>(shell, runtime, *host::build_app_context(), paths);
    app->service_registry().manage<ShortcutFacility>(facility);
    ASSERT_TRUE(facility->start());
  }

  void TearDown() override {
    // Let the server see every grab released before the next test grabs again.
    app.reset();
    facility.reset();
    // A limit of zero still does one full round, because pump_until empties the main context
    // before it looks at the clock.
    drain(std::chrono::milliseconds(0));
  }

  // Runs the GTK main loop, where the grabbed keys arrive, until done() or the time is up.
  static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Each round dispatches what is pending, tests done(), and only then checks the deadline, so
    // an event that arrives late in the last sleep still counts.
    auto deadline = Clock::now() + limit;
    for (;;) {
      // FALSE makes the iteration non-blocking. The loop ends once nothing is ready, which leaves
      // the waiting to the short sleep below.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (done()) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static void drain(std::chrono::milliseconds how_long) {
    pump_until([] { return false; }, how_long);
  }

  // Members are destroyed in reverse order, so app goes before the facility, runtime, shell and
  // directory it was built from, even when SetUp stops halfway.
  testing::TempDir dir;
  shell::fake::FakeShell shell;
  Runtime runtime{1, 1};
  std::shared_ptr<linux_impl::X11Shortcuts> facility = std::make_shared<linux_impl::X11Shortcuts>();
  std::shared_ptr<host::App> app;
};

TEST_F(X11ShortcutsTest, TypedCombinationEmitsTheShortcutsEvent) {
  auto map = std::make_shared<app::ShortcutMap>();
  auto hide = std::make_shared<app::HideState>();
  ASSERT_TRUE(app::register_shortcut(*app, *map, hide, "opacity", "CommandOrControl+Shift+O"));
  ASSERT_TRUE(app::register_shortcut(*app, *map, hide, "suggestion3", "CommandOrControl+3"));

  type_keys("key ctrl+shift+o");
  ASSERT_TRUE(pump_until([&] { return !shell.events_named("toggle-background-opacity").empty(); }));
  type_keys("key ctrl+3");
  ASSERT_TRUE(pump_until([&] { return !shell.events_named("select-suggestion-by-index").empty(); }));
  // A key release may still be on its way. Pumping a little longer lets a wrong second event show
  // up before the events are counted.
  drain(std::chrono::milliseconds(100));

  auto opacity = shell.events_named("toggle-background-opacity");
  ASSERT_EQ(opacity.size(), 1u) << "the release acts on nothing";
  EXPECT_EQ(opacity[0].payload, nullptr);
  auto suggestion = shell.events_named("select-suggestion-by-index");
  ASSERT_EQ(suggestion.size(), 1u);
  // The shortcut's name counts from one and the payload from zero, so "suggestion3" carries index
  // 2.
  EXPECT_EQ(suggestion[0].payload, 2);

  // Without a modifier of the combination the key is not ours.
  type_keys("key ctrl+o");
  // There is no event to wait for when nothing should happen, so the test gives a wrong one a
  // fixed time to arrive.
  drain(std::chrono::milliseconds(200));
  EXPECT_EQ(shell.events_named("toggle-background-opacity").size(), 1u);
}

TEST_F(X11ShortcutsTest, PressAndReleaseReachTheHandlerWhateverTheLockKeys) {
  std::vector<KeyState> seen;
  // The handler keeps a reference to the local seen, so keys must be pumped only while this test
  // body runs.
  ASSERT_TRUE(facility->bind(*parse_accelerator("Alt+F7"), [&](const KeyCombo& combo, KeyState state) {
    EXPECT_EQ(combo, *parse_accelerator("Alt+F7"));
    seen.push_back(state);
  }));

  // Separate keydown and keyup commands let the test see the press on its own before the release
  // exists.
  type_keys("keydown alt+F7");
  ASSERT_TRUE(pump_until([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0], KeyState::pressed);
  type_keys("keyup alt+F7");
  ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1], KeyState::released);

  // X reports lock keys as modifier bits and matches a grab's modifiers exactly, so a grab for Alt
  // alone would miss F7 while a lock is on.
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    type_keys(std::string("key ") + lock);  // on
    type_keys("key alt+F7");
    // The result is stored rather than asserted here, so that the lock is switched off again
    // before a failure can leave the test. The lock state lives in the X server and would
    // otherwise reach later tests.
    bool reached = pump_until([&] { return seen.size() == 4; });
    type_keys(std::string("key ") + lock);  // off again
    ASSERT_TRUE(reached) << "with " << lock << " on";
    EXPECT_EQ(seen[2], KeyState::pressed);
    EXPECT_EQ(seen[3], KeyState::released);
    // Back to the first pair, so that indexes 2 and 3 hold the new press and release in the next
    // round too.
    seen.resize(2);
  }

  ASSERT_TRUE(facility->unbind(*parse_accelerator("Alt+F7")));
  EXPECT_FALSE(facility->is_bound(*parse_accelerator("Alt+F7")));
  type_keys("key alt+F7");
  drain(std::chrono::milliseconds(200));
  EXPECT_EQ(seen.size(), 2u) << "an unbound combination reaches no handler";
}

TEST_F(X11ShortcutsTest, CombinationHeldByAnotherClientIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode k = XKeysymToKeycode(other, XK_k);
  // The X server allows one client per key and modifier set on a window, so this second connection
  // makes the facility's own grab fail.
  XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  // Xlib buffers requests. Without the round trip the facility could ask for the combination
  // before this grab has reached the server.
  XSync(other, False);

  auto map = std::make_shared<app::ShortcutMap>();
  auto hide = std::make_shared<app::HideState>();
  auto refused = app::register_shortcut(*app, *map, hide, "answer", "Ctrl+Alt+K");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Failed to register shortcut Control+Alt+K: the key combination is already taken by another application");
  EXPECT_FALSE(facility->is_bound(*parse_accelerator("Ctrl+Alt+K")));
  // A refused registration must leave no entry behind, or the map would list a shortcut that has
  // no grab.
  EXPECT_TRUE((*map->lock())->empty());

  // Once the other client lets go, the combination is ours.
  XCloseDisplay(other);
  // The server frees a client's grabs when its connection ends, which may happen slightly after
  // XCloseDisplay returns.
  drain(std::chrono::milliseconds(50));
  ASSERT_TRUE(app::register_shortcut(*app, *map, hide, "answer", "Ctrl+Alt+K"));
  EXPECT_TRUE(facility->is_bound(*parse_accelerator("Ctrl+Alt+K")));
}

}  // namespace
}  // namespace dorv::platform
