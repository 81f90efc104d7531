/*
 * Runs setup_app against a fake shell and checks what it leaves behind: the window calls it made,
 * the state objects it created, the log file it opened and the databases it tried to open. A
 * typical test builds "main", clears the shell's trace, runs set-up and compares the trace, state
 * or log text. Faults are planted before the call, which separates fatal steps (log folder,
 * databases) from those that are only logged (showing "main", building the notch window). The last
 * two tests cover notch geometry and a second launch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/setup.hpp"
#include "app/shortcut_state.hpp"
#include "core/log.hpp"
#include "live/listen_context.hpp"
#include "live/realtime_state.hpp"
#include "service/auth_token_cache.hpp"
#include "store/databases.hpp"
#include "support/test_support.hpp"
#include "windows/notch.hpp"
#include "windows/state.hpp"

namespace dorv::app {
namespace {

using ::testing::ElementsAre;

class SetupTest : public ::testing::Test {
 protected:
  // setup_app points the process-wide log at a file in this test's own folder, so the log is reset
  // before the next test starts.
  void TearDown() override { log::reset(); }
  // Builds "main" the way the shell does before set-up.
  void build_main() { ASSERT_TRUE(f.shell.build_window(f.app->config().main_window)); }
  // The cast is unchecked and relies on the fake shell building FakeWindow objects; a missing
  // window gives a null pointer.
  auto main_window() { return std::static_pointer_cast<shell::fake::FakeWindow>(f.shell.window("main")); }
  dorv::testing::FakeApp f;
};

TEST_F(SetupTest, FinishesTheMainWindowInOrderAndCreatesEveryState) {
  build_main();
  f.shell.clear_trace();
  ASSERT_TRUE(setup_app(f.app));
  // ElementsAre fixes both order and completeness: "main" must be styled, made a panel and made
  // sticky before it is shown, and any extra window call fails the test. Clearing the trace first
  // keeps the entries of the build out of it.
  EXPECT_THAT(f.shell.trace(),
              ElementsAre("main:transparent", "main:panel", "main:sticky(true)", "main:show"));
  EXPECT_TRUE(main_window()->visible());
  EXPECT_FALSE(f.shell.window("notch"));  // no notch on this screen

  auto& s = f.app->state();
  EXPECT_TRUE(s.get<live::RealtimeState>());
  EXPECT_TRUE(s.get<live::ListenContextStore>());
  EXPECT_TRUE(s.get<service::AuthTokenCache>());
  EXPECT_TRUE(s.get<windows::DockState>());
  EXPECT_TRUE(s.get<windows::HudDragState>());
  EXPECT_TRUE(s.get<windows::OverlayMemory>());
  EXPECT_TRUE(s.get<ShortcutMap>());
  EXPECT_TRUE(s.get<HideState>());

  // Initial values.
  auto realtime = s.get<live::RealtimeState>()->lock();
  // The lock taken above lives until the end of the test, so nothing further down may lock the
  // realtime state again.
  EXPECT_FALSE((*realtime)->is_active);
  EXPECT_EQ((*realtime)->session_total_tokens, 0u);
  EXPECT_FALSE((*realtime)->ws_sender);
  EXPECT_FALSE(**s.get<live::ListenContextStore>()->lock());
  EXPECT_FALSE(**s.get<service::AuthTokenCache>()->lock());
  EXPECT_FALSE(**s.get<HideState>()->lock());
  auto dock = s.get<windows::DockState>()->lock();
  EXPECT_FALSE((*dock)->listen.docked);
  EXPECT_FALSE((*dock)->drag.kind);
  EXPECT_FALSE((*s.get<windows::OverlayMemory>()->lock())->captured);
}

TEST_F(SetupTest, LogsGoToTheProductFileFromSetUpOn) {
  build_main();
  ASSERT_TRUE(setup_app(f.app));
  log::warn("app_lib", "after set-up");
  // The file is read while the log is still open, so this also needs a warning to be on disk by
  // the time the call returns.
  std::ifstream in(f.app->paths().log_dir / "dorv.log");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(text, ::testing::HasSubstr("[WARN][app_lib] after set-up"));
}

TEST_F(SetupTest, LogFolderThatCannotBeCreatedIsFatal) {
  // The parent folder must exist, or the stream below could not create the file that blocks the
  // log folder.
  std::filesystem::create_directories(f.dir.path());
  std::ofstream(f.dir.path() / "logs") << "a file where the folder should be";
  build_main();
  auto st = setup_app(f.app);
  ASSERT_FALSE(st);
  // Only this fragment is compared, because the rest of the system's message depends on the
  // platform.
  EXPECT_THAT(st.error(), ::testing::HasSubstr("os error"));
}

TEST_F(SetupTest, AMainWindowThatCannotBeShownIsLoggedAndSetUpGoesOn) {
  build_main();
  // The fault has to be planted before set-up, since set-up is what calls show.
  main_window()->fail_operation("show", "the display went away");
  ASSERT_TRUE(setup_app(f.app));
  std::ifstream in(f.app->paths().log_dir / "dorv.log");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(text, ::testing::HasSubstr("[ERROR][app_lib] Failed to show the main window: the display went away"));
}

TEST_F(SetupTest, WithoutMainTheWindowStepIsSkipped) {
  // "main" is deliberately not built. An empty trace also shows that set-up does not create "main"
  // itself.
  ASSERT_TRUE(setup_app(f.app));
  EXPECT_THAT(f.shell.trace(), ::testing::IsEmpty());
}

TEST_F(SetupTest, FocusChangesAndTheDelayedRestyleMakeMainTransparentAgain) {
  build_main();
  ASSERT_TRUE(setup_app(f.app));
  f.shell.clear_trace();
  // Three events give only two restyles: gaining and losing focus each reapply transparency and
  // stickiness, while a move does nothing.
  for (auto kind : {shell::WindowEventKind::focused, shell::WindowEventKind::unfocused, shell::WindowEventKind::moved})
    main_window()->fire({kind});
  EXPECT_THAT(f.shell.trace(),
              ElementsAre("main:transparent", "main:sticky(true)", "main:transparent", "main:sticky(true)"));
  f.shell.clear_trace();
  // A timer of the main loop, not a thread: it cannot outlive the shell.
  EXPECT_THAT(f.shell.timers(), ElementsAre(std::chrono::milliseconds(400)));
  // One millisecond before the delay is up no timer fires; the next step reaches 400 and fires
  // exactly one.
  EXPECT_EQ(f.shell.advance(std::chrono::milliseconds(399)), 0u);
  EXPECT_THAT(f.shell.trace(), ::testing::IsEmpty());
  EXPECT_EQ(f.shell.advance(std::chrono::milliseconds(1)), 1u);
  EXPECT_THAT(f.shell.trace(), ElementsAre("main:transparent", "main:sticky(true)"));
  // The restyle ran inside the timer itself and left no work in the main thread's queue.
  EXPECT_EQ(f.shell.pump(), 0u);
}

TEST_F(SetupTest, DelayedRestyleOfAnApplicationThatIsGoneDoesNothing) {
  build_main();
  ASSERT_TRUE(setup_app(f.app));
  f.shell.clear_trace();
  // This drops the test's reference while the timer is pending. The timer still fires and is
  // counted, but the empty trace shows its callback copes without the application and does not
  // keep it alive.
  f.app.reset();
  EXPECT_EQ(f.shell.advance(std::chrono::milliseconds(400)), 1u);
  EXPECT_THAT(f.shell.trace(), ::testing::IsEmpty());
}

TEST_F(SetupTest, NotchWindowIsCentredOnTheNotchInPhysicalPixels) {
  f.screens->areas = platform::MainScreenAreas{32, 600, 800};  // a 200-point notch from x=600
  build_main();
  shell::Monitor m;
  m.position = {100, 0};
  // With scale factor 2 and an origin of 100, every expected value below differs from its logical
  // one, so a forgotten factor or offset shows up.
  m.size = {3024, 1964};
  m.scale_factor = 2;
  main_window()->set_monitor(m);
  f.shell.clear_trace();
  ASSERT_TRUE(setup_app(f.app));
  auto notch = std::static_pointer_cast<shell::fake::FakeWindow>(f.shell.window("notch"));
  ASSERT_TRUE(notch);
  // Notch: x = 600*2+100 = 1300, width 400; window 800 x 160 centred: X = 1300 + 200 - 400 = 1100.
  EXPECT_EQ(notch->size(), (shell::PhysicalSize{800, 160}));
  EXPECT_EQ(notch->position(), (shell::PhysicalPosition{1100, 0}));
  EXPECT_TRUE(notch->visible());
  EXPECT_TRUE(notch->ignores_cursor());
  EXPECT_EQ(notch->spec().url, "index.html#/notch");
  EXPECT_EQ(notch->spec().initialization_script, "window.location.hash = '#/notch';");
  auto trace = f.shell.trace();
  // Everything from the build of the notch window to the end of the trace is compared. The entries
  // for "main" come earlier and are skipped; size and position must be set before the window is
  // shown.
  auto from = std::find(trace.begin(), trace.end(), "build:notch");
  ASSERT_NE(from, trace.end());
  EXPECT_EQ(std::vector<std::string>(from, trace.end()),
            (std::vector<std::string>{"build:notch", "notch:size(800x160)", "notch:position(1100,0)", "notch:transparent",
                                      "notch:panel", "notch:sticky(true)", "notch:show", "notch:ignore_cursor(true)"}));
}

TEST_F(SetupTest, NotchBuildFailureIsLoggedAndSetUpSucceeds) {
  f.screens->areas = platform::MainScreenAreas{32, 600, 800};
  build_main();
  f.shell.fail_build("notch", "no more windows");
  ASSERT_TRUE(setup_app(f.app));
  EXPECT_FALSE(f.shell.window("notch"));
  std::ifstream in(f.app->paths().log_dir / "dorv.log");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(text, ::testing::HasSubstr("[ERROR][app_lib] Failed to create notch window: no more windows"));
}

// The databases open on their own thread from start-up on, or at set-up when nothing began them:
// either way set-up ends with the same state or the same fatal error, in the same order.
TEST_F(SetupTest, DatabasesOpenedAheadOrAtSetUpGiveTheSameOutcome) {
  struct Case {
    const char* name;
    const char* blocked;  // a folder in the place of this file makes its opening fail
  };
  for (const auto& c : std::vector<Case>{{"all open", nullptr}, {"notes fails", "notes.db"}, {"resume fails", "resume.db"}}) {
    std::vector<std::string> errors;
    // Each case runs both ways with a fresh application, so the two error texts can be compared
    // afterwards.
    for (bool ahead : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ahead ? ", opened ahead" : ", opened at set-up"));
      dorv::testing::FakeApp app;
      const auto dir = app.app->paths().data_dir;
      std::filesystem::create_directories(dir);
      // The inner folder "x" keeps the blocking folder from being empty. It must be in place
      // before the opening starts, because the other thread may reach the file at once.
      if (c.blocked) std::filesystem::create_directories(dir / c.blocked / "x");
      ASSERT_TRUE(app.shell.build_window(app.app->config().main_window));
      // A null opening means nothing was begun, so set-up opens the databases itself.
      auto opening = ahead ? DatabaseOpening::start(dir) : nullptr;
      auto st = setup_app(app.app, opening);
      auto& state = app.app->state();
      if (!c.blocked) {
        ASSERT_TRUE(st) << st.error();
        EXPECT_TRUE(state.get<store::NotesDb>() && state.get<store::ResumeDb>() && state.get<store::ConversationsDb>());
        EXPECT_TRUE(app.shell.window("main")->is_visible().value_or(false));
        continue;
      }
      ASSERT_FALSE(st);
      errors.push_back(st.error());
      // Notes open before resume: with "resume.db" blocked the notes database is already in the
      // state, with "notes.db" blocked it is not.
      EXPECT_EQ(state.get<store::NotesDb>() != nullptr, std::string(c.blocked) == "resume.db");
      // Nothing after the failed step: no later database, no window state, "main" still hidden.
      EXPECT_FALSE(state.get<store::ConversationsDb>());
      EXPECT_FALSE(state.get<windows::DockState>());
      EXPECT_FALSE(std::filesystem::exists(dir / "conversations.db"));
      // The fallback is true here and false in the success branch, so a visibility query that
      // fails never passes as the expected answer.
      EXPECT_FALSE(app.shell.window("main")->is_visible().value_or(true));
    }
    if (c.blocked) {
      ASSERT_EQ(errors.size(), 2u);
      EXPECT_EQ(errors[0], errors[1]);
      EXPECT_FALSE(errors[0].empty());
    }
  }
}

TEST(NotchGeometry, SafeAreaTableAndFrameRounding) {
  struct Case {
    std::optional<platform::MainScreenAreas> areas;
    bool expect;
  };
  // An area is reported only when there is a height and a gap between the two sides: height 0
  // fails, and so does a gap from 800 to 800, while 600 to 800 leaves 200 points.
  for (const auto& c : std::vector<Case>{{std::nullopt, false},
                                         {platform::MainScreenAreas{0, 600, 800}, false},
                                         {platform::MainScreenAreas{32, 800, 800}, false},
                                         {platform::MainScreenAreas{32, 600, 800}, true}}) {
    dorv::testing::FakeApp f;
    f.screens->areas = c.areas;
    ASSERT_TRUE(f.shell.build_window(f.app->config().main_window));
    EXPECT_EQ(windows::notch_safe_area(*f.app).has_value(), c.expect);
  }
  // Valid areas are not enough: without a "main" window there is no safe area either.
  dorv::testing::FakeApp no_main;
  no_main.screens->areas = platform::MainScreenAreas{32, 600, 800};
  EXPECT_FALSE(windows::notch_safe_area(*no_main.app));

  // Factor 1.25 gives 500 x 100 and X = 10.5 + 0.5 - 250 = -239.
  auto frame = windows::notch_window_frame({10.5, 0, 1, 37.5, 1.25});
  // The unscaled window is 400 x 80: times 1.25 that is 500 x 100, and times 2 it is the 800 x 160
  // of the set-up test.
  EXPECT_EQ(frame.size, (shell::PhysicalSize{500, 100}));
  EXPECT_EQ(frame.position, (shell::PhysicalPosition{-239, 0}));
  frame = windows::notch_window_frame({0.5, 2.5, 0, 0, 1});
  // X is 0.5 + 0 - 200 = -199.5. Rounding halves upwards would give -199, so the negative value
  // tells the two rules apart.
  EXPECT_EQ(frame.position, (shell::PhysicalPosition{-200, 3}));  // halves away from zero: -199.5 and 2.5
}

TEST(SecondInstance, ShowsAndFocusesMainUnlessADialogIsOpen) {
  for (std::string dialog : {"", "auth", "permissions", "update"}) {
    dorv::testing::FakeApp f;
    ASSERT_TRUE(f.shell.build_window(f.app->config().main_window));
    if (!dialog.empty()) {
      shell::WindowSpec spec;
      spec.label = dialog;
      ASSERT_TRUE(f.shell.build_window(spec));
    }
    // The hide flag starts as true so that the last check can show a second launch leaves it
    // alone, even when "main" is shown.
    f.app->state().manage(std::make_shared<HideState>());
    **f.app->state().get<HideState>()->lock() = true;
    f.shell.clear_trace();
    on_second_instance(*f.app, {"dorv"}, "/");
    if (dialog.empty())
      EXPECT_THAT(f.shell.trace(), ElementsAre("main:show", "main:focus"));
    else
      EXPECT_THAT(f.shell.trace(), ::testing::IsEmpty()) << dialog;
    EXPECT_TRUE(**f.app->state().get<HideState>()->lock());
  }
}

}  // namespace
}  // namespace dorv::app
