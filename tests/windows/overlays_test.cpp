// The overlays "panel", "notes" and "help": placed below the bar, the tool panels put away while
// one is open and given back as they were when it closes.
#include <gtest/gtest.h>

#include "windows/fixture.hpp"
#include "windows/overlays.hpp"

namespace dorv::windows {
namespace {

class OverlayTest : public WindowsTest {
 protected:
  // The bar at physical (560, 40), 800 × 60; listen and its rail showing, context and input hidden.
  void SetUp() override {
    WindowsTest::SetUp();
    main = place("main", 560, 40, 800, 60);
    listen = place("listen", 660, 110, 600, 400);
    rail = place("listenrail", 602, 195, 48, 230);
    context = place("context", 0, 0, 600, 400, 1, false);
    input = place("input", 0, 0, 600, 400, 1, false);
  }

  Result<ordered_json> call(const std::string& command) {
    auto reply = f.call(command);
    EXPECT_TRUE(reply.answered) << command;
    f.shell.pump();  // the finishing task of a new overlay
    return reply.result;
  }

  OverlayRecord stored() { return **memory->lock(); }

  std::shared_ptr<FakeWindow> main, listen, rail, context, input;
};

TEST_F(OverlayTest, EachOverlayIsBuiltHiddenThenShownCentredTenBelowTheBarAndPutsTheToolsAway) {
  struct Kind {
    std::string open, close, label;
    unsigned width, height;
  };
  for (const auto& k : {Kind{"open_panel_window", "close_panel_window", "panel", 900, 600},
                        Kind{"open_notes_window", "close_notes_window", "notes", 960, 640},
                        Kind{"open_help_window", "open_help_window", "help", 460, 420}}) {
    SCOPED_TRACE(k.label);
    f.shell.clear_events();
    auto reply = f.call_unpumped(k.open);
    ASSERT_TRUE(reply.result) << reply.result.error();
    EXPECT_EQ(*reply.result, nullptr);
    auto overlay = window(k.label);
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->visible()) << "shown by its finishing task";
    EXPECT_FALSE(listen->visible());
    EXPECT_FALSE(rail->visible());
    f.shell.pump();

    const auto& spec = overlay->spec();
    EXPECT_EQ(spec.url, "index.html#/" + k.label);
    EXPECT_EQ(spec.initialization_script, "window.location.hash = '#/" + k.label + "';");
    EXPECT_EQ(spec.width, k.width);
    EXPECT_EQ(spec.height, k.height);
    EXPECT_FALSE(spec.visible);
    EXPECT_TRUE(spec.transparent);
    EXPECT_FALSE(spec.decorations);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_TRUE(spec.content_protected);
    EXPECT_TRUE(overlay->visible());
    EXPECT_TRUE(overlay->sticky()) << "made a panel";
    EXPECT_EQ(overlay->parent_label(), "main");
    EXPECT_EQ(overlay->position(), (PhysicalPosition{560 + (800 - static_cast<int>(k.width)) / 2, 110}));
    // listenrail never has an event; context and input were hidden already.
    EXPECT_EQ(visibility_events(), (Seen{{"listen", false}, {k.label, true}}));

    // Closing gives back listen (with its event) and its rail, and nothing else.
    f.shell.clear_events();
    ASSERT_TRUE(call(k.close));
    EXPECT_FALSE(overlay->visible());
    EXPECT_TRUE(listen->visible());
    EXPECT_TRUE(rail->visible());
    EXPECT_FALSE(context->visible());
    EXPECT_FALSE(input->visible());
    EXPECT_EQ(visibility_events(), (Seen{{k.label, false}, {"listen", true}}));
    EXPECT_FALSE(stored().captured);
  }
}

TEST_F(OverlayTest, AtScaleTwoThePlacementIsInLogicalPoints) {
  f.shell.set_default_scale(2);
  for (auto& w : {main, listen, rail}) w->set_scale(2);
  ASSERT_TRUE(main->set_position({1120, 80}));
  ASSERT_TRUE(main->set_size({1600, 120}));
  ASSERT_TRUE(call("open_panel_window"));
  // x = 560 + (800 − 900) / 2, y = 40 + 60 + 10, logical.
  EXPECT_EQ(window("panel")->position(), (PhysicalPosition{1020, 220}));
  EXPECT_EQ(window("panel")->size(), (PhysicalSize{1800, 1200}));
}

TEST_F(OverlayTest, OpeningAnotherOverlayHidesTheFirstAndKeepsTheFirstMemory) {
  ASSERT_TRUE(call("open_panel_window"));
  auto panel = window("panel");
  listen->show();  // shown meanwhile: the memory already taken does not change
  f.shell.clear_events();
  ASSERT_TRUE(call("open_notes_window"));
  EXPECT_FALSE(panel->visible());
  EXPECT_TRUE(window("notes")->visible());
  EXPECT_EQ(visibility_events(), (Seen{{"panel", false}, {"listen", false}, {"notes", true}}));
  EXPECT_TRUE(stored().listen);
  EXPECT_TRUE(stored().listenrail);

  f.shell.clear_events();
  ASSERT_TRUE(call("close_notes_window"));
  EXPECT_TRUE(listen->visible());
  EXPECT_TRUE(rail->visible());
  EXPECT_FALSE(panel->visible());
  EXPECT_EQ(visibility_events(), (Seen{{"notes", false}, {"listen", true}}));
}

TEST_F(OverlayTest, ReopeningAnExistingOverlayPlacesShowsFocusesAndTells) {
  ASSERT_TRUE(call("open_panel_window"));
  auto panel = window("panel");
  ASSERT_TRUE(panel->set_position({0, 0}));
  ASSERT_TRUE(panel->hide());
  f.shell.clear_events();
  f.shell.clear_trace();
  ASSERT_TRUE(call("open_panel_window"));
  EXPECT_TRUE(panel->visible());
  EXPECT_EQ(panel->position(), (PhysicalPosition{510, 110}));
  auto trace = f.shell.trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "panel:focus"), trace.end());
  EXPECT_EQ(std::find(trace.begin(), trace.end(), "build:panel"), trace.end());
  // The memory still holds listen as visible: each placement tells again that it is hidden.
  EXPECT_EQ(visibility_events(), (Seen{{"listen", false}, {"panel", true}}));
}

TEST_F(OverlayTest, TheHelpCommandOpensAShowingHelpClosesAndAHiddenOneOpensAgain) {
  ASSERT_TRUE(call("open_help_window"));
  auto help = window("help");
  ASSERT_TRUE(help->visible());
  ASSERT_TRUE(call("open_help_window"));
  EXPECT_FALSE(help->visible());
  EXPECT_TRUE(listen->visible());
  EXPECT_TRUE(rail->visible());
  EXPECT_FALSE(stored().captured);

  // Hidden from elsewhere: the next call opens it again; a failed visibility query counts as hidden.
  ASSERT_TRUE(call("open_help_window"));
  EXPECT_TRUE(help->visible());
  help->fail_operation("is_visible", "no answer");
  f.shell.clear_events();
  ASSERT_TRUE(call("open_help_window"));
  EXPECT_TRUE(help->visible());
  EXPECT_EQ(visibility_events(), (Seen{{"listen", false}, {"help", true}}));
}

TEST_F(OverlayTest, WhatWasHiddenStaysHidden) {
  struct Case {
    std::string name;
    bool listen, rail, context, input;
    Seen closing;  // after the overlay's own event
  };
  for (const auto& c : {Case{"only the rail", false, true, false, false, {}},
                        Case{"listen without its rail", true, false, false, false, {{"listen", true}}},
                        Case{"context and input", false, false, true, true, {{"context", true}, {"input", true}}},
                        Case{"nothing", false, false, false, false, {}}}) {
    SCOPED_TRACE(c.name);
    (void)(c.listen ? listen->show() : listen->hide());
    (void)(c.rail ? rail->show() : rail->hide());
    (void)(c.context ? context->show() : context->hide());
    (void)(c.input ? input->show() : input->hide());
    ASSERT_TRUE(call("open_panel_window"));
    for (auto& w : {listen, rail, context, input}) EXPECT_FALSE(w->visible()) << w->label();
    f.shell.clear_events();
    ASSERT_TRUE(call("close_panel_window"));
    // "listenrail" comes back with listen or on its own.
    EXPECT_EQ(listen->visible(), c.listen);
    EXPECT_EQ(rail->visible(), c.listen || c.rail);
    EXPECT_EQ(context->visible(), c.context);
    EXPECT_EQ(input->visible(), c.input);
    Seen expected{{"panel", false}};
    expected.insert(expected.end(), c.closing.begin(), c.closing.end());
    EXPECT_EQ(visibility_events(), expected);
  }
}

TEST_F(OverlayTest, AToolPanelOpenedOverAnOverlayHidesItAndTheOldMemoryStays) {
  ASSERT_TRUE(call("open_panel_window"));
  auto panel = window("panel");
  f.shell.clear_events();
  ASSERT_TRUE(call("open_input_window"));
  EXPECT_FALSE(panel->visible());
  EXPECT_TRUE(input->visible());
  EXPECT_TRUE(stored().captured);

  // The memory recorded input as hidden: notes hides it without an event and closing does not
  // bring it back.
  f.shell.clear_events();
  ASSERT_TRUE(call("open_notes_window"));
  EXPECT_FALSE(input->visible());
  EXPECT_EQ(visibility_events(), (Seen{{"listen", false}, {"notes", true}}));
  ASSERT_TRUE(call("close_notes_window"));
  EXPECT_FALSE(input->visible());
  EXPECT_TRUE(listen->visible());
}

TEST_F(OverlayTest, ClosingNotesHidesTheNotesRailFirstEvenWhenNotesIsNotOpen) {
  auto notes_rail = place("notesrail", 0, 0, 56, 480);
  ASSERT_TRUE(call("close_notes_window"));
  EXPECT_FALSE(notes_rail->visible());
  EXPECT_FALSE(window("notes"));
  EXPECT_TRUE(visibility_events().empty()) << "no notes window, nothing recorded, nothing to give back";
  auto trace = f.shell.trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "notesrail:hide"), trace.end());
}

TEST_F(OverlayTest, HidingPanelAndNotesLeavesTheMemoryAndHelpAlone) {
  auto panel = place("panel", 0, 0, 900, 600);
  auto notes = place("notes", 0, 0, 960, 640, 1, false);
  auto help = place("help", 0, 0, 460, 420);
  auto notes_rail = place("notesrail", 0, 0, 56, 480);
  (*memory->lock())->captured = true;
  hide_panel_and_notes_windows(*f.app);
  EXPECT_FALSE(panel->visible());
  EXPECT_FALSE(notes_rail->visible());
  EXPECT_TRUE(help->visible());
  EXPECT_TRUE(stored().captured);
  EXPECT_EQ(visibility_events(), (Seen{{"panel", false}}));
}

TEST_F(OverlayTest, Failures) {
  // No bar: the new overlay stays built, hidden and not a panel; a later open shows that window.
  f.shell.remove_window("main");
  EXPECT_EQ(call("open_panel_window").error(), "main window not found");
  auto panel = window("panel");
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->visible());
  EXPECT_FALSE(panel->sticky());
  EXPECT_TRUE(listen->visible()) << "nothing was recorded or hidden";
  EXPECT_FALSE(stored().captured);
  main = place("main", 560, 40, 800, 60);
  ASSERT_TRUE(call("open_panel_window"));
  EXPECT_TRUE(panel->visible());
  EXPECT_FALSE(panel->sticky());
  ASSERT_TRUE(call("close_panel_window"));

  // A failed query of the bar, or of the overlay's own size.
  main->fail_operation("outer_size", "no size");
  EXPECT_EQ(call("open_panel_window").error(), "no size");
  f.shell.remove_window("main");
  main = place("main", 560, 40, 800, 60);
  panel->fail_operation("outer_size", "overlay size unknown");
  EXPECT_EQ(call("open_panel_window").error(), "overlay size unknown");
  ASSERT_TRUE(call("close_panel_window"));

  // A build failure is the command's error.
  f.shell.fail_build("notes", "cannot build");
  EXPECT_EQ(call("open_notes_window").error(), "cannot build");
  EXPECT_FALSE(window("notes"));

  // A poisoned memory refuses the placement and the close, and changes nothing.
  f.shell.clear_events();
  {
    auto lock = memory->lock();
    lock->poison();
  }
  EXPECT_EQ(call("open_help_window").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(call("close_panel_window").error(), "poisoned lock: another task failed inside");
}

TEST_F(OverlayTest, AFailedVisibilityQueryOfAnotherOverlayLeavesItAlone) {
  auto notes = place("notes", 0, 0, 960, 640);
  notes->fail_operation("is_visible", "no answer");
  ASSERT_TRUE(call("open_panel_window"));
  EXPECT_TRUE(notes->visible());
  EXPECT_EQ(visibility_events(), (Seen{{"listen", false}, {"panel", true}}));
}

}  // namespace
}  // namespace dorv::windows
