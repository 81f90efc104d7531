/*
 * Drives the register_app_shortcut command and then presses the registered accelerators on a fake
 * shortcut facility. Registration tests compare the recorded bindings with what the facility
 * really holds, including after a refusal. Press tests look at the emitted events, the visibility
 * of the fake windows and the log text. Some window work runs in tasks that queue steps for the
 * main thread, so those tests must pump the shell until the result appears and then wait for the
 * runtime to be idle.
 */
#include "app/shortcuts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/log.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

using shell::fake::FakeWindow;

// The state objects are created by the fixture and handed to the application as shared pointers,
// so a test can read directly what the commands and shortcut actions wrote.
class ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.register_all();
    f.app->state().manage(map);
    f.app->state().manage(hide);
    f.app->state().manage(dock);
    f.app->state().manage(memory);
    log::Config config;
    // Several tests search the log for exact lines, so it goes to a file in this test's folder and
    // stays off standard output.
    config.to_stdout = false;
    config.file = f.dir.path() / "test.log";
    ASSERT_TRUE(log::configure(config));
  }
  void TearDown() override { log::reset(); }

  // Registers through the command as a page would, with the arguments as JSON. The check on the
  // reply is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
  Result<ordered_json> reg(const std::string& type, const std::string& accelerator) {
    auto reply = f.call("register_app_shortcut", {{"shortcutType", type}, {"accelerator", accelerator}});
    EXPECT_TRUE(reply.answered);
    return reply.result;
  }

  // Returns a copy made while the lock is held; the lock is released when the statement ends, so a
  // test can compare at leisure.
  std::map<std::string, std::string> bindings() { return **map->lock(); }

  // The file is opened anew on each call, so lines written since the last call are seen.
  std::string log_text() const {
    std::ifstream in(f.dir.path() / "test.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Gives null while no such window exists, which the waiting conditions test before they use the
  // result.
  std::shared_ptr<FakeWindow> window(const std::string& label) {
    return std::dynamic_pointer_cast<FakeWindow>(f.shell.window(label));
  }

  std::shared_ptr<FakeWindow> build(const std::string& label, bool visible, double width = 600, double height = 400) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.width = width;
    spec.height = height;
    spec.visible = visible;
    // The position is fixed, so the starting place of a built window does not vary between tests.
    spec.position = shell::LogicalPosition{560, 40};
    EXPECT_TRUE(f.shell.build_window(spec));
    return window(label);
  }

  // Tasks started by a press do their window work through the main thread's queue.
  bool settle_until(const std::function<bool()>& done) {
    // Pumps first and tests afterwards, so work already queued counts in the first round. The
    // sleeps add up to about two seconds (1000 x 2 ms) before it gives up and returns false.
    for (int i = 0; i < 1000; ++i) {
      f.shell.pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Reduces the events to window and visibility pairs in the order sent, and checks on the way
  // that each one was addressed to "main".
  std::vector<std::pair<std::string, bool>> visibility_events() {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& e : f.shell.events_named("window-visibility-changed")) {
      EXPECT_EQ(e.target, std::optional<std::string>("main"));
      out.emplace_back(e.payload["window"], e.payload["visible"]);
    }
    return out;
  }

  testing::FakeApp f;
  std::shared_ptr<ShortcutMap> map = std::make_shared<ShortcutMap>();
  std::shared_ptr<HideState> hide = std::make_shared<HideState>();
  std::shared_ptr<windows::DockState> dock = std::make_shared<windows::DockState>();
  std::shared_ptr<windows::OverlayMemory> memory = std::make_shared<windows::OverlayMemory>();
};

using Bindings = std::map<std::string, std::string>;

// One row of the registration table: the bindings to set up, the request to make and the complete
// set of bindings expected afterwards.
struct RegisterCase {
  const char* name;
  Bindings before;
  const char* refused;  // an accelerator that the desktop refuses, or nullptr
  std::string type;
  std::string accelerator;
  std::string error;  // empty: success
  Bindings after;
};
// GoogleTest finds this by its name and prints the case name in failures instead of the raw bytes
// of the struct.
void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

const std::string kL = "CommandOrControl+Shift+L";
const std::string kN = "CommandOrControl+Shift+N";

// The fixture already derives from Test, so the parameter support is mixed in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RegisterShortcut : public ShortcutsTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterShortcut, LeavesTheExpectedBindings) {
  const auto& c = GetParam();
  // The refusal is planted before the starting bindings are made. This works because no row uses
  // its refused accelerator as a starting binding.
  if (c.refused) f.shortcuts->refuse(c.refused, "Failed to register shortcut: taken by another application");
  for (const auto& [type, accelerator] : c.before) ASSERT_TRUE(reg(type, accelerator)) << type;

  auto result = reg(c.type, c.accelerator);
  if (c.error.empty()) {
    EXPECT_TRUE(result) << result.error();
    if (result) {
      // Success answers with JSON null, for binding and unbinding alike.
      EXPECT_EQ(*result, nullptr);
    }
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // The map and the facility are checked separately. In RebindMovesTheType the map must hold only
  // "Alt+L" and the count must be 1, so the old accelerator was really released and not merely
  // forgotten.
  EXPECT_EQ(bindings(), c.after);
  EXPECT_EQ(f.shortcuts->bound_count(), c.after.size()) << "the facility holds exactly what the map records";
  for (const auto& [type, accelerator] : c.after) EXPECT_TRUE(f.shortcuts->holds(accelerator)) << accelerator;
}

// Conflicts are found on the parsed keys, not the text: "ctrl + shift + l" collides with
// "CommandOrControl+Shift+L". The map still keeps the text as typed, blanks included. A blank
// accelerator removes the binding and succeeds even when there was none, whereas an unknown key or
// a refusal leaves the earlier binding in force.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterShortcut,
    ::testing::Values(
        RegisterCase{"Binds", {}, nullptr, "listen", kL, "", {{"listen", kL}}},
        RegisterCase{"SameAcceleratorAgain", {{"listen", kL}}, nullptr, "listen", kL, "", {{"listen", kL}}},
        RegisterCase{"RebindMovesTheType", {{"listen", kL}}, nullptr, "listen", "Alt+L", "", {{"listen", "Alt+L"}}},
        RegisterCase{"KeepsTheTextAsGiven", {}, nullptr, "opacity_up", " Ctrl + Up ", "", {{"opacity_up", " Ctrl + Up "}}},
        RegisterCase{"CamelCaseMemberIsNoType", {{"listen", kL}}, nullptr, "opacityUp", "Alt+U",
                     "Unknown shortcut type: opacityUp", {{"listen", kL}}},
        RegisterCase{"EmptyType", {}, nullptr, "", "Alt+U", "Unknown shortcut type: ", {}},
        RegisterCase{"InUseByAnotherType", {{"listen", kL}, {"notes", kN}}, nullptr, "notes", kL,
                     "Shortcut 'CommandOrControl+Shift+L' is already in use", {{"listen", kL}, {"notes", kN}}},
        RegisterCase{"InUseUnderAnotherSpelling", {{"listen", kL}}, nullptr, "notes", "ctrl + shift + l",
                     "Shortcut 'ctrl + shift + l' is already in use", {{"listen", kL}}},
        RegisterCase{"BlankUnbinds", {{"hide", "Alt+H"}}, nullptr, "hide", "   ", "", {}},
        RegisterCase{"EmptyUnbinds", {{"hide", "Alt+H"}}, nullptr, "hide", "", "", {}},
        RegisterCase{"BlankWhileUnbound", {}, nullptr, "hide", "\t", "", {}},
        RegisterCase{"ParseFailureKeepsThePrevious", {{"opacity", "Alt+O"}}, nullptr, "opacity", "Ctrl+Foo",
                     "Invalid accelerator 'Ctrl+Foo': unknown key 'Foo'", {{"opacity", "Alt+O"}}},
        RegisterCase{"RefusalKeepsThePrevious", {{"answer", "Alt+I"}}, "Alt+R", "answer", "Alt+R",
                     "Failed to register shortcut: taken by another application", {{"answer", "Alt+I"}}},
        RegisterCase{"RefusalWhileUnbound", {}, "Alt+R", "answer", "Alt+R",
                     "Failed to register shortcut: taken by another application", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShortcutsTest, MissingArgumentIsRefusedBeforeAnythingChanges) {
  ASSERT_TRUE(reg("listen", kL));
  // The accelerator is left out altogether. That is an error, unlike an empty text, which would
  // unbind "listen".
  auto reply = f.call("register_app_shortcut", {{"shortcutType", "listen"}});
  ASSERT_FALSE(reply.result);
  EXPECT_EQ(reply.result.error(),
            "invalid args `accelerator` for command `register_app_shortcut`: command register_app_shortcut missing "
            "required key accelerator");
  EXPECT_EQ(bindings(), (Bindings{{"listen", kL}}));
}

TEST_F(ShortcutsTest, RestoredBindingStillActs) {
  ASSERT_TRUE(reg("opacity", "Alt+O"));
  ASSERT_TRUE(reg("listen", kL));
  // "listen" already holds this accelerator, so the request fails. The press below then shows that
  // the old binding still reaches its action, which a look at the map alone could not prove.
  ASSERT_FALSE(reg("opacity", kL));
  ASSERT_TRUE(f.shortcuts->press("Alt+O"));
  EXPECT_EQ(f.shell.events_named("toggle-background-opacity").size(), 1u);
}

// A shortcut type with the one event that pressing it must send.
struct EventCase {
  const char* type;
  const char* event;
  ordered_json payload;
};
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.type; }

class ShortcutEvent : public ShortcutsTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ShortcutEvent, PressSendsTheEventToEveryWindow) {
  const auto& c = GetParam();
  ASSERT_TRUE(reg(c.type, "Alt+Shift+F9"));
  // The release is delivered, since the facility knows the accelerator, but only a press may act
  // or write to the log.
  ASSERT_TRUE(f.shortcuts->release("Alt+Shift+F9"));
  EXPECT_TRUE(f.shell.events().empty()) << "a release does nothing";
  EXPECT_EQ(log_text().find("Shortcut triggered"), std::string::npos);

  ASSERT_TRUE(f.shortcuts->press("Alt+Shift+F9"));
  auto events = f.shell.events();
  ASSERT_EQ(events.size(), 1u);
  // No target means the event goes to every window.
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(events[0].event, c.event);
  EXPECT_EQ(events[0].payload, c.payload);
  // The line break at the end makes the match exact: without it a line for "opacity_up" would also
  // satisfy "opacity".
  EXPECT_NE(log_text().find(std::string("[INFO][app_lib::shortcuts] 🔥 Shortcut triggered: ") + c.type + "\n"),
            std::string::npos)
      << log_text();
}

// Suggestions are numbered from 1 in the type and from 0 in the payload, so "suggestion3" sends 2.
// Both opacity steps share one event and differ only in sign.
INSTANTIATE_TEST_SUITE_P(Cases, ShortcutEvent,
                         ::testing::Values(EventCase{"opacity", "toggle-background-opacity", nullptr},
                                           EventCase{"opacity_up", "adjust-background-opacity", 10},
                                           EventCase{"opacity_down", "adjust-background-opacity", -10},
                                           EventCase{"suggestion1", "select-suggestion-by-index", 0},
                                           EventCase{"suggestion2", "select-suggestion-by-index", 1},
                                           EventCase{"suggestion3", "select-suggestion-by-index", 2},
                                           EventCase{"suggestion4", "select-suggestion-by-index", 3}),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(ShortcutsTest, HideTwiceHidesAndShowsTheWindowsThatWereShown) {
  auto main = build("main", true);
  auto listen = build("listen", true);
  // Hidden from the start, this window tells "show what was shown" apart from "show everything".
  auto panel = build("panel", false);
  ASSERT_TRUE(reg("hide", "Alt+H"));

  ASSERT_TRUE(f.shortcuts->press("Alt+H"));
  EXPECT_FALSE(main->visible());
  EXPECT_FALSE(listen->visible());
  EXPECT_TRUE(**hide->lock());

  ASSERT_TRUE(f.shortcuts->press("Alt+H"));
  EXPECT_TRUE(main->visible());
  EXPECT_TRUE(listen->visible());
  EXPECT_FALSE(panel->visible()) << "a window hidden before stays hidden";
  EXPECT_FALSE(**hide->lock());
}

// The flag turns to hidden although "main" refused to hide, so the next press will try to show the
// windows again.
TEST_F(ShortcutsTest, HideFailureIsLoggedAndTheFlagStillTurns) {
  auto main = build("main", true);
  main->fail_operation("hide", "window is gone");
  ASSERT_TRUE(reg("hide", "Alt+H"));
  ASSERT_TRUE(f.shortcuts->press("Alt+H"));
  EXPECT_TRUE(**hide->lock());
  EXPECT_NE(log_text().find("[WARN][app_lib::shortcuts] Shortcut 'hide': failed to toggle app visibility: window is gone"),
            std::string::npos)
      << log_text();
}

TEST_F(ShortcutsTest, ListenWhileShownHidesItAndTheOverlays) {
  build("main", true, 800, 60);
  auto listen = build("listen", true);
  auto panel = build("panel", true);
  auto notes = build("notes", true);
  // The rail is hidden with the overlays but has no entry in the event list below.
  auto rail = build("listenrail", true);
  ASSERT_TRUE(reg("listen", kL));

  ASSERT_TRUE(f.shortcuts->press(kL));
  EXPECT_FALSE(listen->visible());
  EXPECT_FALSE(panel->visible());
  EXPECT_FALSE(notes->visible());
  EXPECT_FALSE(rail->visible());
  using Seen = std::vector<std::pair<std::string, bool>>;
  // The order matters: the overlays are reported first and the listen window last.
  EXPECT_EQ(visibility_events(), (Seen{{"panel", false}, {"notes", false}, {"listen", false}}));
}

TEST_F(ShortcutsTest, ListenWhileHiddenPutsTheOverlaysAwayThenShowsIt) {
  build("main", true, 800, 60);
  auto panel = build("panel", true);
  ASSERT_TRUE(reg("listen", kL));

  ASSERT_TRUE(f.shortcuts->press(kL));
  EXPECT_FALSE(panel->visible()) << "hidden at once, before the show task runs";
  // The window does not exist yet. A task creates and docks it, so the condition must cope with a
  // null window on the first rounds.
  ASSERT_TRUE(settle_until([&] { return window("listen") && window("listen")->visible(); }));
  // The window may be visible before its task has ended; the dock state and the events are read
  // only once nothing is running.
  f.runtime.wait_idle();
  EXPECT_EQ(window("listen")->spec().url, "index.html#/listen");
  EXPECT_TRUE((*dock->lock())->listen.docked);
  using Seen = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(visibility_events(), (Seen{{"panel", false}, {"listen", true}}));
}

TEST_F(ShortcutsTest, AnswerAndContextToggleTheirOwnWindows) {
  build("main", true, 800, 60);
  // One window starts visible and the other hidden, so the two presses cover both directions of
  // the toggle. The last check shows that opening the context window does not bring the input
  // window back.
  auto input = build("input", true);
  auto context = build("context", false);
  ASSERT_TRUE(reg("answer", "Alt+I"));
  ASSERT_TRUE(reg("context", "Alt+V"));

  ASSERT_TRUE(f.shortcuts->press("Alt+I"));
  EXPECT_FALSE(input->visible());
  ASSERT_TRUE(f.shortcuts->press("Alt+V"));
  ASSERT_TRUE(settle_until([&] { return context->visible(); }));
  f.runtime.wait_idle();
  EXPECT_FALSE(input->visible());
}

TEST_F(ShortcutsTest, PanelDoesNotPutTheNotesAwayFirst) {
  build("main", true, 800, 60);
  auto notes = build("notes", true);
  // The rail is what separates the two ways of hiding the notes: the tool shortcuts would hide it
  // too, the placement of the panel leaves it.
  auto notes_rail = build("notesrail", true, 56, 480);
  auto listen = build("listen", true);
  ASSERT_TRUE(reg("panel", "Alt+P"));

  ASSERT_TRUE(f.shortcuts->press("Alt+P"));
  ASSERT_TRUE(settle_until([&] { return window("panel") && window("panel")->visible(); }));
  f.runtime.wait_idle();
  // The placement puts the other overlay away, but not its rail as the tool shortcuts do.
  EXPECT_FALSE(notes->visible());
  EXPECT_TRUE(notes_rail->visible());
  EXPECT_FALSE(listen->visible()) << "the overlay hides the docked panels and remembers them";

  // Closing is finished when the press returns, so unlike opening it needs no waiting.
  ASSERT_TRUE(f.shortcuts->press("Alt+P"));
  EXPECT_FALSE(window("panel")->visible());
  EXPECT_TRUE(listen->visible()) << "closing the overlay shows the remembered panels again";
}

TEST_F(ShortcutsTest, FailedWindowActionsAreLogged) {
  // No "main": the dock layout of the hide fails, and so does the docking of a new window.
  build("listen", true);
  ASSERT_TRUE(reg("listen", kL));
  ASSERT_TRUE(reg("answer", "Alt+I"));

  // Hiding runs within the press, so its warning is in the log as soon as the press returns.
  ASSERT_TRUE(f.shortcuts->press(kL));
  EXPECT_NE(log_text().find("[WARN][app_lib::shortcuts] Shortcut 'listen' action failed: main window not found"),
            std::string::npos)
      << log_text();

  ASSERT_TRUE(f.shortcuts->press("Alt+I"));
  // The input window is opened by a task, so its error arrives later and has to be waited for. It
  // is logged by another module and at a higher level than the warning above.
  ASSERT_TRUE(settle_until([&] {
    return log_text().find("[ERROR][app_lib] Failed to dock input window: main window not found") != std::string::npos;
  })) << log_text();
  // Lets the task finish before the fixture, which owns the shell and the state, is destroyed.
  f.runtime.wait_idle();
}

}  // namespace
}  // namespace dorv::app
