// The listen, input and context panels: built on first use, shown docked below the bar, hidden
// with their satellites, and "window-visibility-changed" for every change.
#include <gtest/gtest.h>

#include "windows/dock.hpp"
#include "windows/fixture.hpp"
#include "windows/panel.hpp"

namespace dorv::windows {
namespace {

// Adds to the shared fixture only a call that turns the shell's queue once more. The close
// commands are tested through f.call directly, as their results are checked right after the reply.
class DockableTest : public WindowsTest {
 protected:
  // Expects the command to be answered, not to succeed: the Result goes back to the test, which
  // asserts on the value or on the error text.
  Result<ordered_json> call(const std::string& command) {
    auto reply = f.call(command);
    EXPECT_TRUE(reply.answered) << command;
    f.shell.pump();  // the finishing task posted by an open
    return reply.result;
  }
};

TEST_F(DockableTest, OpeningBuildsAHiddenPanelThatShowsDockedBelowTheBar) {
  struct Kind {
    std::string command, label;
  };
  for (const auto& k : {Kind{"open_listen_window", "listen"}, Kind{"open_input_window", "input"},
                        Kind{"open_context_window", "context"}}) {
    SCOPED_TRACE(k.label);
    // Each round starts with no windows and no recorded events, so the panel is built anew and
    // stands alone in the row. The dock record is not reset.
    for (auto& label : f.shell.window_labels()) f.shell.remove_window(label);
    f.shell.clear_events();
    // The bar's centre is 560 + 400 = 960 and its lower edge 100, so a panel 600 wide stands at x
    // = 660, y = 110. With listen the row is 58 + 600 = 658 wide and starts at 960 - 329 = 631;
    // the panel comes after the 58, at 689.
    place("main", 560, 40, 800, 60);

    // Leaves the finishing task in the queue, so that the panel can be examined between its
    // building and its showing.
    auto reply = f.call_unpumped(k.command);
    ASSERT_TRUE(reply.result) << reply.result.error();
    EXPECT_EQ(*reply.result, nullptr);
    auto panel = window(k.label);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->visible()) << "the command answers before the finishing task runs";
    f.shell.pump();

    const auto& spec = panel->spec();
    EXPECT_EQ(spec.url, "index.html#/" + k.label);
    EXPECT_EQ(spec.initialization_script, "window.location.hash = '#/" + k.label + "';");
    EXPECT_EQ(spec.title, "");
    EXPECT_EQ(spec.width, 600);
    EXPECT_EQ(spec.height, 400);
    EXPECT_FALSE(spec.resizable);
    // The spec holds what was asked for at the build, so this stays false although the panel is
    // visible by now.
    EXPECT_FALSE(spec.visible);
    EXPECT_TRUE(spec.transparent);
    EXPECT_FALSE(spec.decorations);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_TRUE(spec.content_protected);

    EXPECT_TRUE(panel->visible());
    EXPECT_TRUE(panel->sticky());
    EXPECT_EQ(panel->parent_label(), "main");
    // Alone in the row; listen keeps room for its rail.
    EXPECT_EQ(panel->position(), (PhysicalPosition{k.label == "listen" ? 689 : 660, 110}));
    EXPECT_EQ(visibility_events(), (Seen{{k.label, true}}));
    // Comparing the dumped text also pins the order of the keys.
    EXPECT_EQ(f.shell.events_named("window-visibility-changed").back().payload.dump(),
              R"({"window":")" + k.label + R"(","visible":true})");
  }
  // The loop has removed the listen and input windows by now, yet their flags are still true: a
  // docked flag outlives its window.
  EXPECT_EQ(f.call("dock_get_state").result->dump(), R"({"context":true,"input":true,"listen":true})");
}

TEST_F(DockableTest, AtScaleTwoThePanelIsPlacedInLogicalPoints) {
  f.shell.set_default_scale(2);
  // Halved, this is the bar of the scale 1 tests: 560, 40, 800 x 60. The panel therefore lands on
  // the same logical place, 689, 110, which doubles to 1378, 220, and its 600 x 400 becomes 1200 x
  // 800.
  place("main", 1120, 80, 1600, 120, 2);
  ASSERT_TRUE(call("open_listen_window"));
  auto listen = window("listen");
  EXPECT_EQ(listen->size(), (PhysicalSize{1200, 800}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{1378, 220}));
}

TEST_F(DockableTest, OpeningPutsTheOverlaysAwayFirst) {
  place("main", 560, 40, 800, 60);
  auto panel = place("panel", 0, 0, 900, 600);
  auto notes = place("notes", 0, 0, 960, 640);
  ASSERT_TRUE(call("open_listen_window"));
  EXPECT_FALSE(panel->visible());
  EXPECT_FALSE(notes->visible());
  EXPECT_TRUE(window("listen")->visible());
  // The order matters as much as the content: both overlays are reported hidden before the new
  // panel is reported visible.
  EXPECT_EQ(visibility_events(), (Seen{{"panel", false}, {"notes", false}, {"listen", true}}));
}

TEST_F(DockableTest, ANewPanelJoinsTheRowInItsOrder) {
  place("main", 560, 40, 800, 60);
  ASSERT_TRUE(call("open_listen_window"));
  ASSERT_TRUE(call("open_input_window"));
  // listen, context (absent), input: 58 + 600 + 10 + 600 centred on 960.
  EXPECT_EQ(window("listen")->position(), (PhysicalPosition{384, 110}));
  // The row of 1268 starts at 960 - 634 = 326, which puts listen at 326 + 58 = 384 and input at
  // 384 + 600 + 10 = 994.
  EXPECT_EQ(window("input")->position(), (PhysicalPosition{994, 110}));
  // Context goes between the two open panels, so both must move. The row is now 58 + 3 x 600 + 2 x
  // 10 = 1878 wide and starts at 960 - 939 = 21; the panels follow from 79 in steps of 610.
  ASSERT_TRUE(call("open_context_window"));
  EXPECT_EQ(window("listen")->position(), (PhysicalPosition{79, 110}));
  EXPECT_EQ(window("context")->position(), (PhysicalPosition{689, 110}));
  EXPECT_EQ(window("input")->position(), (PhysicalPosition{1299, 110}));
}

TEST_F(DockableTest, ReopeningShowsFocusesRedocksAndTellsAgain) {
  place("main", 560, 40, 800, 60);
  ASSERT_TRUE(call("open_listen_window"));
  auto listen = window("listen");
  // Moves the panel away and clears its flag, so that the later checks can pass only if reopening
  // docks it and lays out the row again.
  ASSERT_TRUE(listen->set_position({0, 700}));
  (*dock->lock())->listen.docked = false;
  ASSERT_TRUE(f.call("close_listen_window").result);
  ASSERT_TRUE(call("open_listen_window"));
  // The panel is already visible this time; the open still sends its event, hence the two trues at
  // the end of the expected list.
  ASSERT_TRUE(call("open_listen_window"));
  EXPECT_TRUE(listen->visible());
  EXPECT_TRUE((*dock->lock())->listen.docked);
  EXPECT_EQ(listen->position(), (PhysicalPosition{689, 110}));
  EXPECT_EQ(visibility_events(), (Seen{{"listen", true}, {"listen", false}, {"listen", true}, {"listen", true}}));
  auto trace = f.shell.trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "listen:focus"), trace.end());
}

TEST_F(DockableTest, ClosingHidesLaysOutTellsThenHidesTheSatellites) {
  struct Kind {
    std::string command, label;
    std::vector<std::string> satellites;
  };
  for (const auto& k : {Kind{"close_listen_window", "listen", {"listenrail", "listentranscript"}},
                        Kind{"close_input_window", "input", {"inputhistory"}},
                        Kind{"close_context_window", "context", {"contexthistory"}}}) {
    SCOPED_TRACE(k.label);
    for (auto& label : f.shell.window_labels()) f.shell.remove_window(label);
    f.shell.clear_events();
    place("main", 560, 40, 800, 60);
    // Placed straight on the shell rather than opened by a command, so the only visibility event
    // recorded is the one from closing.
    auto panel = place(k.label, 0, 0, 600, 400);
    // A second docked panel serves as the probe: it starts at 0, 0 and can leave that corner only
    // if the close lays out the row.
    auto other = place(k.label == "input" ? "listen" : "input", 0, 0, 600, 400);
    set_docked(true, true, true);
    std::vector<std::shared_ptr<FakeWindow>> satellites;
    for (auto& s : k.satellites) satellites.push_back(place(s, 0, 0, 48, 230));

    auto reply = f.call(k.command);
    ASSERT_TRUE(reply.result) << reply.result.error();
    EXPECT_EQ(*reply.result, nullptr);
    EXPECT_FALSE(panel->visible());
    for (auto& s : satellites) EXPECT_FALSE(s->visible()) << s->label();
    EXPECT_NE(other->position(), (PhysicalPosition{0, 0})) << "the dock was laid out without the hidden panel";
    EXPECT_EQ(visibility_events(), (Seen{{k.label, false}}));
    EXPECT_TRUE((*dock->lock())->listen.docked) << "hiding never undocks";
  }
}

// A missing window is no error on closing: the layout succeeds because the bar is there, and the
// event goes out without the panel being built.
TEST_F(DockableTest, ClosingAPanelThatWasNeverOpenedStillTells) {
  place("main", 560, 40, 800, 60);
  ASSERT_TRUE(f.call("close_context_window").result);
  EXPECT_FALSE(window("context"));
  EXPECT_EQ(visibility_events(), (Seen{{"context", false}}));
}

// Without the bar the layout fails after the panel has been hidden. The command stops there, so
// the steps that come later, the event and the hiding of the rail, do not happen.
TEST_F(DockableTest, AFailedLayoutOnCloseSendsNoEventAndKeepsTheSatellites) {
  auto listen = place("listen", 0, 0, 600, 400);
  auto rail = place("listenrail", 0, 0, 48, 230);
  EXPECT_EQ(f.call("close_listen_window").result.error(), "main window not found");
  EXPECT_FALSE(listen->visible());
  EXPECT_TRUE(rail->visible());
  EXPECT_TRUE(visibility_events().empty());
}

TEST_F(DockableTest, ABuildFailureIsTheCommandsErrorAndADockFailureIsLogged) {
  place("main", 560, 40, 800, 60);
  // Here the failure comes before there is a window to show, so it reaches the caller and no event
  // is sent.
  f.shell.fail_build("input", "cannot build");
  EXPECT_EQ(f.call("open_input_window").result.error(), "cannot build");
  EXPECT_TRUE(visibility_events().empty());

  // Without "main" the new panel is docked but shows where it was built: the layout failed.
  f.shell.remove_window("main");
  ASSERT_TRUE(call("open_context_window"));
  EXPECT_TRUE(window("context")->visible());
  EXPECT_EQ(window("context")->position(), (PhysicalPosition{0, 0}));
  // The flag is set although the layout failed, so the panel counts as docked in spite of its
  // place.
  EXPECT_EQ(call("dock_get_state")->at("context"), true);
  EXPECT_EQ(visibility_events(), (Seen{{"context", true}}));
  EXPECT_NE(log_text().find("[ERROR][app_lib] Failed to dock context window: main window not found"), std::string::npos)
      << log_text();
  // The window exists now, so this open takes the reopening path, told apart in the log by its own
  // message. The first message is still in the file, which is why the texts must differ.
  ASSERT_TRUE(call("open_context_window"));
  EXPECT_NE(log_text().find("Failed to re-dock context window on reopen: main window not found"), std::string::npos)
      << log_text();
}

TEST_F(DockableTest, HidingTheBarHidesItsDockedPanelsAndShowingItBringsThemBack) {
  auto main = place("main", 560, 40, 800, 60);
  ASSERT_TRUE(call("open_listen_window"));
  ASSERT_TRUE(call("open_input_window"));
  // Hides input while the bar is still up, so that showing the bar again can be seen to bring back
  // only what the bar itself had hidden.
  ASSERT_TRUE(f.call("close_input_window").result);
  ASSERT_TRUE(main->hide());
  EXPECT_FALSE(window("listen")->visible());
  ASSERT_TRUE(main->show());
  EXPECT_TRUE(window("listen")->visible());
  EXPECT_FALSE(window("input")->visible()) << "it was hidden already";

  // The bar dragged: the docked panel keeps its place under it.
  ASSERT_TRUE(main->set_position({100, 300}));
  // The bar went 460 to the left and 260 down, and the panel goes with it: 689 - 460 = 229 and 110
  // + 260 = 370.
  EXPECT_EQ(window("listen")->position(), (PhysicalPosition{689 - 460, 370}));
}

TEST_F(DockableTest, AFocusChangeRestylesThePanel) {
  place("main", 560, 40, 800, 60);
  ASSERT_TRUE(call("open_listen_window"));
  auto listen = window("listen");
  // Detaching takes the panel off the other workspaces, which gives the focus change something
  // visible to restore.
  detach_child_window(window("main"), listen);
  EXPECT_FALSE(listen->sticky());
  f.shell.clear_trace();
  listen->fire({shell::WindowEventKind::resized});
  EXPECT_TRUE(f.shell.trace().empty()) << "only focus changes count";
  listen->fire({shell::WindowEventKind::unfocused});
  EXPECT_TRUE(listen->sticky()) << "a focus change puts it on every workspace again";
  // The whole trace is compared, so the restyling is exactly these two calls in this order.
  EXPECT_EQ(f.shell.trace(), (std::vector<std::string>{"listen:transparent", "listen:sticky(true)"}));
}

}  // namespace
}  // namespace dorv::windows
