// The dock layout below the main bar, the drag commands and their drop zone, on the fake shell.
#include <gtest/gtest.h>

#include <optional>

#include "windows/dock.hpp"
#include "windows/fixture.hpp"

namespace dorv::windows {
namespace {

// Size is in physical pixels. The layout moves a panel only when it is both docked and visible.
struct Panel {
  std::string label;
  PhysicalSize size;
  bool docked = true;
  bool visible = true;
};

struct Placed {
  std::string label;
  PhysicalPosition position;
  PhysicalSize size;
};

// Positions and sizes are physical; the logical length is the physical one divided by scale, so a
// bar 1200 wide at scale 1.5 is 800 logical.
struct LayoutCase {
  std::string name;
  double scale;
  PhysicalPosition main_at;
  PhysicalSize main_size;
  std::optional<unsigned> work_width;  // physical; absent: the monitor query fails
  std::vector<Panel> panels;
  std::vector<Placed> expected;
};

class DockLayout : public WindowsTest {
 protected:
  // Sets all three flags every time: a panel the row does not list gets no window and a false
  // flag, so no flag carries over from the row before.
  void arrange(const LayoutCase& c) {
    auto main = place("main", c.main_at.x, c.main_at.y, c.main_size.width, c.main_size.height, c.scale);
    if (c.work_width)
      main->set_monitor(monitor(*c.work_width, c.scale));
    else
      main->fail_operation("current_monitor", "no monitor");
    bool context = false, input = false, listen = false;
    for (const auto& p : c.panels) {
      // Every panel starts at the origin, so one the layout skipped is told from a placed one by
      // its position.
      place(p.label, 0, 0, p.size.width, p.size.height, c.scale, p.visible);
      if (p.label == "context") context = p.docked;
      if (p.label == "input") input = p.docked;
      if (p.label == "listen") listen = p.docked;
    }
    set_docked(context, input, listen);
  }
};

// A row is as wide as its panels plus 10 between neighbours, plus 58 on the left when listen is in
// it, and is centred on the bar, 10 below it. For listen alone the bar's centre is 560 + 400 = 960
// and the row is 658 wide, so x = 960 - 329 + 58 = 689 and y = 40 + 60 + 10 = 110.
TEST_F(DockLayout, PlacesTheDockedPanelsBelowTheBar) {
  const PhysicalSize p600{600, 400};
  // Rounding comes last, after scaling. Three panels of 455 make a row of 1365 + 20 + 58 = 1443,
  // so listen starts at 720 - 721.5 + 58 = 56.5 logical: 57 at scale 1, 84.75 and so 85 at 1.5,
  // 113 at 2. A bar 541 wide has its centre at 270.5, which puts listen at -0.5 and so at -1.
  const std::vector<LayoutCase> cases = {
      {"listen alone leaves 58 free on its left for the rail", 1, {560, 40}, {800, 60}, 1920,
       {{"listen", p600}}, {{"listen", {689, 110}, p600}}},
      {"three on a 1440 work area shrink to 455 each", 1, {320, 40}, {800, 60}, 1440,
       {{"listen", p600}, {"context", p600}, {"input", p600}},
       {{"listen", {57, 110}, {455, 400}}, {"context", {522, 110}, {455, 400}}, {"input", {987, 110}, {455, 400}}}},
      {"the same at scale 1.5", 1.5, {480, 60}, {1200, 90}, 2160,
       {{"listen", {900, 600}}, {"context", {900, 600}}, {"input", {900, 600}}},
       {{"listen", {85, 165}, {683, 600}}, {"context", {782, 165}, {683, 600}}, {"input", {1480, 165}, {683, 600}}}},
      {"the same at scale 2", 2, {640, 80}, {1600, 120}, 2880,
       {{"listen", {1200, 800}}, {"context", {1200, 800}}, {"input", {1200, 800}}},
       {{"listen", {113, 220}, {910, 800}}, {"context", {1043, 220}, {910, 800}}, {"input", {1973, 220}, {910, 800}}}},
      {"a narrow work area keeps every width at 300", 1, {0, 40}, {400, 60}, 500,
       {{"listen", p600}, {"context", p600}, {"input", p600}},
       {{"listen", {-231, 110}, {300, 400}}, {"context", {79, 110}, {300, 400}}, {"input", {389, 110}, {300, 400}}}},
      {"without a monitor no width changes", 1, {320, 40}, {800, 60}, std::nullopt,
       {{"listen", p600}, {"context", p600}, {"input", p600}},
       {{"listen", {-161, 110}, p600}, {"context", {449, 110}, p600}, {"input", {1059, 110}, p600}}},
      {"a width change of 0.5 is not applied", 2, {0, 0}, {1200, 100}, 1200,
       {{"input", {1201, 800}}}, {{"input", {0, 120}, {1201, 800}}}},
      {"a width change above 0.5 is applied", 2, {0, 0}, {1200, 100}, 1200,
       {{"input", {1203, 800}}}, {{"input", {0, 120}, {1200, 800}}}},
      {"a negative half rounds away from zero", 1, {0, 40}, {541, 60}, 1920,
       {{"listen", p600}}, {{"listen", {-1, 110}, p600}}},
      {"a wide listen panel gets a row of its own", 1, {560, 40}, {800, 60}, 1920,
       {{"listen", {800, 400}}, {"context", {600, 300}}, {"input", p600}},
       {{"listen", {589, 110}, {800, 400}}, {"context", {355, 520}, {600, 300}}, {"input", {965, 520}, p600}}},
      {"the wide layout starts above 700", 1, {880, 40}, {800, 60}, 2560,
       {{"listen", {700, 400}}, {"context", p600}, {"input", p600}},
       {{"listen", {349, 110}, {700, 400}}, {"context", {1059, 110}, p600}, {"input", {1669, 110}, p600}}},
      {"the wide layout needs all three visible", 1, {560, 40}, {800, 60}, 1920,
       {{"listen", {800, 400}}, {"context", p600}, {"input", p600, true, false}},
       {{"listen", {284, 110}, {800, 400}}, {"context", {1094, 110}, p600}, {"input", {0, 0}, p600}}},
      {"hidden and undocked panels stay where they are", 1, {560, 40}, {800, 60}, 1920,
       {{"listen", p600}, {"context", p600, true, false}, {"input", p600, false, true}},
       {{"listen", {689, 110}, p600}, {"context", {0, 0}, p600}, {"input", {0, 0}, p600}}},
  };
  // A listen panel wider than 700, with all three shown, takes the first row alone, at 960 - 429 +
  // 58 = 589. The others go below it at 110 + 400 + 10 = 520, in a row of 1210 without the 58,
  // from 960 - 605 = 355.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one shell, so the windows of the case before have to go first.
    for (auto& label : f.shell.window_labels()) f.shell.remove_window(label);
    arrange(c);
    ASSERT_TRUE(dock_layout(*f.app, *dock));
    for (const auto& e : c.expected) {
      EXPECT_EQ(window(e.label)->position(), e.position) << e.label;
      // Size and position can part. In a work area of 600 logical, a panel of 1201 physical is
      // 600.5 and keeps its size, yet its x of 0 comes from a width of 600; 600.5 would give -0.5
      // and so -1. At 1203 it is 601.5 and shrinks to 1200.
      EXPECT_EQ(window(e.label)->size(), e.size) << e.label;
    }
  }
}

// A docked flag on a hidden window counts for nothing: the layout succeeds without touching a
// window.
TEST_F(DockLayout, HidingEveryDockedPanelLeavesNothingToMove) {
  arrange({"", 1, {560, 40}, {800, 60}, 1920, {{"listen", {600, 400}, true, false}}, {}});
  f.shell.clear_trace();
  ASSERT_TRUE(dock_layout(*f.app, *dock));
  EXPECT_TRUE(f.shell.trace().empty());
}

struct FailureCase {
  std::string label;  // the window whose operation fails
  std::string op;
  std::string error;  // empty: the layout succeeds
  std::vector<Placed> expected;
};

// Panel sizes are read before any panel moves, so a failed query leaves them all at the origin,
// while a refused position stops the layout midway. Two failures are absorbed: without a monitor
// no width is fitted, and a panel whose visibility is unknown counts as hidden.
TEST_F(DockLayout, AFailedQueryOrRequestEndsTheLayoutWithItsText) {
  const PhysicalSize p600{600, 400};
  const PhysicalPosition origin{0, 0};
  // Three panels of 600 make a row of 1878: 960 - 939 + 58 = 79, and each next panel is 610
  // further.
  const PhysicalPosition listen_at{79, 110}, context_at{689, 110}, input_at{1299, 110};
  const std::vector<FailureCase> cases = {
      {"main", "scale_factor", "no scale", {{"listen", origin, p600}}},
      {"main", "outer_position", "no position", {{"listen", origin, p600}}},
      {"main", "outer_size", "no size", {{"listen", origin, p600}}},
      // No monitor width: nothing shrinks, although this work area is narrow.
      {"main", "current_monitor", "", {{"listen", listen_at, p600}, {"input", input_at, p600}}},
      {"listen", "is_visible", "", {{"listen", origin, p600}, {"context", {355, 110}, p600}, {"input", {965, 110}, p600}}},
      {"context", "scale_factor", "no scale", {{"listen", origin, p600}, {"input", origin, p600}}},
      {"input", "outer_size", "no size", {{"listen", origin, p600}}},
      // Panels placed before the failure keep their new places.
      {"context", "position", "refused", {{"listen", listen_at, p600}, {"context", origin, p600}, {"input", origin, p600}}},
      {"input", "position", "refused", {{"listen", listen_at, p600}, {"context", context_at, p600}, {"input", origin, p600}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.op);
    for (auto& label : f.shell.window_labels()) f.shell.remove_window(label);
    arrange({"", 1, {560, 40}, {800, 60}, 1920, {{"listen", p600}, {"context", p600}, {"input", p600}}, {}});
    // The 1878 wide row fits the 1920 of the setup but not 1000, so only here do unchanged widths
    // show that no monitor width was used.
    if (c.op == "current_monitor") window("main")->set_monitor(monitor(1000));
    window(c.label)->fail_operation(c.op, c.error.empty() ? "failed" : c.error);
    auto laid = dock_layout(*f.app, *dock);
    if (c.error.empty())
      EXPECT_TRUE(laid) << laid.error();
    else
      EXPECT_EQ(laid.error(), c.error);
    for (const auto& e : c.expected) {
      EXPECT_EQ(window(e.label)->position(), e.position) << e.label;
      EXPECT_EQ(window(e.label)->size(), e.size) << e.label;
    }
  }
}

TEST_F(DockLayout, ShrinkAndWideCheckFailuresAndAMissingBar) {
  // Runs first, while the fixture has no windows yet.
  EXPECT_EQ(dock_layout(*f.app, *dock).error(), "main window not found");

  // A work area of 1440 makes the panels go from 600 to 455, so the layout has to resize listen
  // and meets the refusal.
  arrange({"", 1, {320, 40}, {800, 60}, 1440, {{"listen", {600, 400}}, {"context", {600, 400}}, {"input", {600, 400}}}, {}});
  window("listen")->fail_operation("size", "cannot resize");
  EXPECT_EQ(dock_layout(*f.app, *dock).error(), "cannot resize");

  for (auto& label : f.shell.window_labels()) f.shell.remove_window(label);
  arrange({"", 1, {560, 40}, {800, 60}, 1920, {{"listen", {800, 400}}, {"context", {600, 400}}, {"input", {600, 400}}}, {}});
  window("listen")->fail_operation("outer_size", "no size");
  EXPECT_EQ(dock_layout(*f.app, *dock).error(), "no size");

  // The exception unwinds through the held guard and poisons the lock, which the next layout
  // reports. Listen's size query is still set to fail, so the error text also shows that the lock
  // is checked before that size is read.
  try {
    auto held = dock->lock();
    throw std::runtime_error("a task failed while holding it");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(dock_layout(*f.app, *dock).error(), "poisoned lock: another task failed inside");
}

// The drag of "listen", docked below a bar at (560, 40) of 800 × 60: the zone reaches from
// x -90 (a 600-wide panel's right edge at 510) to 1410, and from y -410 to 150.
class DockDragTest : public WindowsTest {
 protected:
  // Docking through dock_window also attaches listen to the bar, which setting the flag alone
  // would not do. The events so far are dropped because some tests expect no zone event at all.
  void SetUp() override {
    WindowsTest::SetUp();
    main = place("main", 560, 40, 800, 60);
    listen = place("listen", 689, 110, 600, 400);
    ASSERT_TRUE(dock_window(*f.app, *dock, DockWindowKind::listen));
    f.shell.clear_events();
  }
  Result<ordered_json> call(const std::string& command, json args) {
    auto reply = f.call(command, std::move(args));
    EXPECT_TRUE(reply.answered);
    return reply.result;
  }
  // Null when no event was sent, so a comparison with an expected payload fails instead of reading
  // an empty list.
  ordered_json last_zone_event() {
    auto events = f.shell.events_named("dock-zone-changed");
    if (events.empty()) return nullptr;
    EXPECT_EQ(events.back().target, "main");
    return events.back().payload;
  }
  std::shared_ptr<FakeWindow> main, listen;
};

// Halves round away from zero: -90.5 becomes -91 and 150.5 becomes 151.
struct MoveCase {
  double x, y;  // the panel's unrounded top-left after the move
  PhysicalPosition rounded;
  bool in_zone;
};

// What counts is whether the panel's rectangle meets the grown bar, x 510 to 1410 and y -10 to
// 150. At x -90 the right edge of the 600 wide panel is exactly 510 and counts; at -90.5 it is
// 509.5 and does not. At y -410 the bottom of the 400 high panel is exactly -10.
TEST_F(DockDragTest, TheZoneIsTheBarGrownBy50EdgesIncluded) {
  const std::vector<MoveCase> cases = {
      {689, 120, {689, 120}, true},          {-90, 110, {-90, 110}, true},     {-90.5, 110, {-91, 110}, false},
      {1410, 110, {1410, 110}, true},        {1410.5, 110, {1411, 110}, false}, {689, 150, {689, 150}, true},
      {689, 150.5, {689, 151}, false},       {689, -410, {689, -410}, true},   {689, -410.5, {689, -411}, false},
      {-2000, -2000, {-2000, -2000}, false},
  };
  // Each target is reached from both states, so the flag, the parent and stickiness must follow
  // the target and not the state before.
  for (bool docked_before : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (docked_before ? " docked" : " undocked"));
      // Back to the start, docked or not.
      ASSERT_TRUE(listen->set_position({689, 110}));
      // Grabs the panel 11 right of and 10 below its corner; moves keep that offset. Mouse x 700
      // then means a corner at 689, inside the zone, and -5000 one at -5011, outside it.
      ASSERT_TRUE(call("dock_drag_start", {{"window", "listen"}, {"mouseX", 700}, {"mouseY", 120}}));
      ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", docked_before ? 700 : -5000}, {"mouseY", 120}}));
      if (docked_before) ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 700}, {"mouseY", 120}}));

      ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", c.x + 11}, {"mouseY", c.y + 10}}));
      EXPECT_EQ(listen->position(), c.rounded);
      EXPECT_EQ(last_zone_event().dump(),
                ordered_json({{"windowType", "listen"}, {"inZone", c.in_zone}, {"isDocked", c.in_zone}, {"dragEnded", false}})
                    .dump());
      // The guard from lock() is a temporary that goes at the end of the statement, so the next
      // command can take the lock.
      EXPECT_EQ((*dock->lock())->listen.docked, c.in_zone);
      EXPECT_EQ(listen->parent_label().has_value(), c.in_zone) << "attached exactly while docked";
      EXPECT_TRUE(listen->always_on_top());
      EXPECT_EQ(listen->sticky(), c.in_zone) << "an attached child is on every workspace, a detached one is not";
    }
  }
}

TEST_F(DockDragTest, ADetachedPanelStaysWhenTheBarMovesAndADockedOneFollows) {
  ASSERT_TRUE(main->set_position({600, 40}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{729, 110}));

  ASSERT_TRUE(call("dock_drag_start", {{"window", "listen"}, {"mouseX", 740}, {"mouseY", 120}}));
  // The corner goes to (729, 690), below the zone's lower edge at 150, so the panel is detached.
  ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 740}, {"mouseY", 700}}));
  EXPECT_FALSE((*dock->lock())->listen.docked);
  ASSERT_TRUE(main->set_position({0, 0}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{729, 690}));

  // Back into the zone: attached again with its offset of that moment.
  ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 111}, {"mouseY", 120}}));
  // The corner is at (100, 110). That is in the zone for the bar's present place, whose lower edge
  // is 60 + 50 = 110, and also for its place when the drag started.
  EXPECT_TRUE((*dock->lock())->listen.docked);
  // The offset from the bar was (100, 110) on attaching and is kept: (10 + 100, 20 + 110).
  ASSERT_TRUE(main->set_position({10, 20}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{110, 130}));
}

// A move that matches no drag in progress is not an error: it succeeds, moves no window and sends
// no event.
TEST_F(DockDragTest, OnlyTheMoveOfTheDraggedKindActs) {
  place("input", 0, 600, 600, 400);
  ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 0}, {"mouseY", 0}}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{689, 110})) << "no drag started";

  ASSERT_TRUE(call("dock_drag_start", {{"window", "listen"}, {"mouseX", 700}, {"mouseY", 120}}));
  ASSERT_TRUE(call("dock_drag_move", {{"window", "input"}, {"mouseX", 0}, {"mouseY", 0}}));
  EXPECT_EQ(window("input")->position(), (PhysicalPosition{0, 600}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{689, 110}));
  EXPECT_TRUE(f.shell.events_named("dock-zone-changed").empty());

  // A new start replaces the drag in progress, whatever its kind.
  ASSERT_TRUE(call("dock_drag_start", {{"window", "input"}, {"mouseX", 10}, {"mouseY", 610}}));
  ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 0}, {"mouseY", 0}}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{689, 110}));
  // Grabbed 10 in from the corner each way, the panel goes to (10, 140). Its right edge at 610 is
  // past 510 and its top is above 150, so it is in the zone.
  ASSERT_TRUE(call("dock_drag_move", {{"window", "input"}, {"mouseX", 20}, {"mouseY", 150}}));
  EXPECT_EQ(window("input")->position(), (PhysicalPosition{10, 140}));
  EXPECT_EQ(last_zone_event()["isDocked"], true) << "entering the zone docks it";
  EXPECT_EQ(window("input")->parent_label(), "main");
}

// The end command does not compare its window with the dragged one. Context was never docked, so
// the event says false although listen, the panel really dragged, is still docked.
TEST_F(DockDragTest, EndingADragReportsTheNamedPanelAndLaysTheDockOut) {
  ASSERT_TRUE(call("dock_drag_start", {{"window", "listen"}, {"mouseX", 700}, {"mouseY", 120}}));
  ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 720}, {"mouseY", 130}}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{709, 120}));

  // Another window named: the drag ends all the same.
  auto ended = call("dock_drag_end", {{"window", "context"}});
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, nullptr);
  EXPECT_EQ(last_zone_event().dump(),
            ordered_json({{"windowType", "context"}, {"inZone", false}, {"isDocked", false}, {"dragEnded", true}}).dump());
  EXPECT_FALSE((*dock->lock())->drag.kind);
  EXPECT_EQ(listen->position(), (PhysicalPosition{689, 110})) << "the layout puts the docked panel back";

  ASSERT_TRUE(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 0}, {"mouseY", 0}}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{689, 110})) << "no drag any more";

  // Without the bar a start has no place and size to read, and an end cannot lay the dock out.
  f.shell.remove_window("main");
  ASSERT_TRUE(call("dock_drag_start", {{"window", "listen"}, {"mouseX", 0}, {"mouseY", 0}}).error() ==
              "main window not found");
  EXPECT_EQ(call("dock_drag_end", {{"window", "listen"}}).error(), "main window not found");
}

// A start queries both windows before it records the drag, so a failed query leaves no drag
// behind.
TEST_F(DockDragTest, StartAndMoveFailures) {
  struct Case {
    std::string label, op, command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"listen", "outer_position", "dock_drag_start", "no position"},
      {"listen", "outer_size", "dock_drag_start", "no size"},
      {"main", "outer_position", "dock_drag_start", "no main position"},
      {"main", "outer_size", "dock_drag_start", "no main size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.op);
    window(c.label)->fail_operation(c.op, c.error);
    EXPECT_EQ(call(c.command, {{"window", "listen"}, {"mouseX", 0}, {"mouseY", 0}}).error(), c.error);
    EXPECT_FALSE((*dock->lock())->drag.kind);
    window(c.label)->fail_operation(c.op, "");
    // The window is replaced, and the member with it, so that the next case starts from one with
    // no failure set.
    f.shell.remove_window(c.label);
    if (c.label == "main")
      main = place("main", 560, 40, 800, 60);
    else
      listen = place("listen", 689, 110, 600, 400);
  }

  EXPECT_EQ(call("dock_drag_start", {{"window", "input"}, {"mouseX", 0}, {"mouseY", 0}}).error(),
            "window 'input' not found");

  // A refused move changes no flag and sends nothing.
  ASSERT_TRUE(call("dock_drag_start", {{"window", "listen"}, {"mouseX", 700}, {"mouseY", 120}}));
  (*dock->lock())->listen.docked = true;
  listen->fail_operation("position", "refused");
  // The corner would land at (-11, 4990), far outside the zone, so a move that went through would
  // clear the flag and send an event. The refusal has to come before both.
  EXPECT_EQ(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 0}, {"mouseY", 5000}}).error(), "refused");
  EXPECT_TRUE((*dock->lock())->listen.docked);
  EXPECT_TRUE(f.shell.events_named("dock-zone-changed").empty());
  // The drag is still in progress, so the move gets as far as looking up its window; with no drag
  // it would succeed and do nothing.
  f.shell.remove_window("listen");
  EXPECT_EQ(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 0}, {"mouseY", 0}}).error(),
            "window 'listen' not found");
}

// Names are matched with their case, and the object form is taken only when its value is null.
TEST_F(DockDragTest, TheWindowArgumentIsAKindTextOrItsSingleKeyObject) {
  struct Case {
    json window;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"listen", ""},
      {{{"listen", nullptr}}, ""},
      {"Listen", "invalid args `window` for command `dock_drag_end`: unknown variant `Listen`, expected one of `context`, "
                 "`input`, `listen`"},
      {7, "invalid args `window` for command `dock_drag_end`: invalid type: number, expected one of `context`, `input`, "
          "`listen`"},
      {{{"listen", 1}}, "invalid args `window` for command `dock_drag_end`: invalid type: map, expected a variant name or "
                        "a map of one variant name to null"},
  };
  // dock_drag_end suits this check because it takes the window alone and needs no drag in
  // progress.
  for (const auto& c : cases) {
    auto reply = call("dock_drag_end", {{"window", c.window}});
    if (c.error.empty())
      EXPECT_TRUE(reply) << c.window.dump() << " " << reply.error();
    else
      EXPECT_EQ(reply.error(), c.error) << c.window.dump();
  }
  // Arguments are checked before the drag state: with no drag in progress a well-formed move would
  // succeed, but this one is an error.
  EXPECT_EQ(call("dock_drag_move", {{"window", "listen"}, {"mouseX", 1}}).error(),
            "invalid args `mouseY` for command `dock_drag_move`: command dock_drag_move missing required key mouseY");
  EXPECT_EQ(call("dock_drag_start", {{"window", "listen"}, {"mouseX", "1"}, {"mouseY", 1}}).error(),
            "invalid args `mouseX` for command `dock_drag_start`: invalid type: string, expected a number");
}

TEST_F(WindowsTest, DockStateAnswersTheThreeFlagsInOrder) {
  auto reply = f.call("dock_get_state");
  ASSERT_TRUE(reply.result);
  // Comparing the text checks the order of the keys as well as their values.
  EXPECT_EQ(reply.result->dump(), R"({"context":false,"input":false,"listen":false})");
  set_docked(false, true, false);
  EXPECT_EQ(f.call("dock_get_state").result->dump(), R"({"context":false,"input":true,"listen":false})");
  try {
    auto held = dock->lock();
    throw std::runtime_error("a task failed while holding it");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(f.call("dock_get_state").result.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace dorv::windows
