// Dragging the main bar: the offset kept at the start, each move under the pointer, the end.
#include <gtest/gtest.h>

#include "windows/fixture.hpp"
#include "windows/hud_drag.hpp"

namespace dorv::windows {
namespace {

struct Step {
  const char* command;  // hud_drag_start, hud_drag_move or hud_drag_end
  double x = 0, y = 0;
  // Left empty, it means that the bar is still at the case's start_at.
  std::optional<PhysicalPosition> main_at;  // where the bar is after the step
};

struct DragCase {
  const char* name;
  PhysicalPosition start_at;
  std::vector<Step> steps;
};

// Set-up manages the drag state; so does this fixture.
class DragTest : public WindowsTest {
 protected:
  void SetUp() override {
    // The base registers the commands before the drag is managed, so they have to look the state
    // up when they are called.
    WindowsTest::SetUp();
    f.app->state().manage(drag);
  }
  std::shared_ptr<HudDragState> drag = std::make_shared<HudDragState>();
};

// The fixture comes from DragTest and the parameter from the interface, so TEST_F tests can share
// the same set-up without a parameter.
class HudDragTest : public DragTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(HudDragTest, TheBarFollowsThePointerAtItsOffset) {
  const auto& c = GetParam();
  auto main = place("main", c.start_at.x, c.start_at.y, 420, 58);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const auto& step = c.steps[i];
    // The command is a C string, so it is made a std::string first; a bare == would compare
    // pointers. The end takes no pointer position and gets an empty object.
    json args = std::string(step.command) == "hud_drag_end" ? json::object() : json{{"mouseX", step.x}, {"mouseY", step.y}};
    EXPECT_EQ(f.call(step.command, args).result, ordered_json(nullptr)) << c.name << " step " << i;
    // The fallback is the start of the case, not the previous step, so once the bar has moved a
    // step must name its place itself.
    EXPECT_EQ(main->position(), step.main_at.value_or(c.start_at)) << c.name << " step " << i;
  }
}

// The offset is the pointer minus the bar at the start: 150 - 100 = 50 and 70 - 50 = 20, so a move
// to 250, 90 puts the bar at 200, 70. With the second start the offset becomes 100, 50 and gives
// 200, 250, where the first would give 290, 290. Far off the screen the offset is 5.25, 0.75, and
// y is -50001.5, rounded to -50002. The cases are named by index because test names may not
// contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Sequences, HudDragTest,
    ::testing::Values(
        DragCase{"a drag", {100, 50},
                 {{"hud_drag_start", 150, 70, PhysicalPosition{100, 50}},
                  {"hud_drag_move", 250, 90, PhysicalPosition{200, 70}},
                  {"hud_drag_move", 20, 10, PhysicalPosition{-30, -10}},
                  {"hud_drag_end", 0, 0, PhysicalPosition{-30, -10}},
                  // After the end the pointer no longer moves the bar.
                  {"hud_drag_move", 500, 500, PhysicalPosition{-30, -10}}}},
        DragCase{"halves go away from zero", {0, 0},
                 {{"hud_drag_start", 0, 0},
                  {"hud_drag_move", 100.5, 99.5, PhysicalPosition{101, 100}},
                  {"hud_drag_move", -100.5, -0.5, PhysicalPosition{-101, -1}},
                  {"hud_drag_move", 100.49, -0.49, PhysicalPosition{100, 0}}}},
        DragCase{"a move without a start", {40, 30}, {{"hud_drag_move", 300, 300}, {"hud_drag_end"}}},
        DragCase{"a second start takes a new offset", {100, 100},
                 {{"hud_drag_start", 110, 110},
                  {"hud_drag_start", 200, 150},
                  {"hud_drag_move", 300, 300, PhysicalPosition{200, 250}}}},
        // Nothing is clamped to the screen.
        DragCase{"far off the screen", {10, 10},
                 {{"hud_drag_start", 15.25, 10.75}, {"hud_drag_move", 100000.25, -50000.75, PhysicalPosition{99995, -50002}}}}),
    [](const auto& info) { return std::to_string(info.index); });

// Takes the failures in the order in which a drag can meet them: no bar at the start, an
// unreadable place, a refused move, and the bar gone in mid-drag.
TEST_F(DragTest, TheDragFailsWithoutTheBarOrWithTheShellsText) {
  const json at{{"mouseX", 10}, {"mouseY", 10}};
  EXPECT_EQ(f.call("hud_drag_start", at).result, Result<ordered_json>(fail("main window not found")));
  // Without a drag a move needs no bar.
  EXPECT_EQ(f.call("hud_drag_move", at).result, ordered_json(nullptr));

  auto main = place("main", 0, 0, 420, 58);
  main->fail_operation("outer_position", "the bar has no position");
  EXPECT_EQ(f.call("hud_drag_start", at).result, Result<ordered_json>(fail("the bar has no position")));
  EXPECT_EQ(f.call("hud_drag_move", at).result, ordered_json(nullptr));  // nothing was stored

  // The failure was set on the old window, so a new one is placed to let the start succeed.
  f.shell.remove_window("main");
  main = place("main", 0, 0, 420, 58);
  EXPECT_EQ(f.call("hud_drag_start", at).result, ordered_json(nullptr));
  main->fail_operation("position", "cannot move");
  EXPECT_EQ(f.call("hud_drag_move", at).result, Result<ordered_json>(fail("cannot move")));
  f.shell.remove_window("main");
  // This error shows that the offset outlived the refused move: with no drag stored, the move
  // would answer null without looking for the bar.
  EXPECT_EQ(f.call("hud_drag_move", at).result, Result<ordered_json>(fail("main window not found")));
  EXPECT_EQ(f.call("hud_drag_end").result, ordered_json(nullptr));

  // The arguments are checked before the drag is, so a wrong type fails even though the drag has
  // ended.
  auto bad = f.call("hud_drag_move", {{"mouseX", "left"}, {"mouseY", 1}});
  ASSERT_FALSE(bad.result);
  EXPECT_NE(bad.result.error().find("invalid args `mouseX` for command `hud_drag_move`"), std::string::npos)
      << bad.result.error();
}

TEST_F(DragTest, APoisonedDragLockFailsAllThreeAndKeepsTheState) {
  auto main = place("main", 100, 100, 420, 58);
  // Stores the offset 110 - 100 = 10, 120 - 100 = 20, which the last check expects to find again.
  ASSERT_EQ(f.call("hud_drag_start", {{"mouseX", 110}, {"mouseY", 120}}).result, ordered_json(nullptr));
  try {
    // The guard lives inside the try block, so the exception destroys it while it holds the lock,
    // and that poisons the lock.
    auto held = drag->lock();
    ASSERT_TRUE(held);
    throw std::runtime_error("a task failed while holding the drag");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(drag->poisoned());
  const Result<ordered_json> poisoned = fail("poisoned lock: another task failed inside");
  EXPECT_EQ(f.call("hud_drag_start", {{"mouseX", 0}, {"mouseY", 0}}).result, poisoned);
  EXPECT_EQ(f.call("hud_drag_move", {{"mouseX", 500}, {"mouseY", 500}}).result, poisoned);
  EXPECT_EQ(f.call("hud_drag_end").result, poisoned);
  EXPECT_EQ(main->position(), (PhysicalPosition{100, 100}));
  // The ordinary lock would fail here. The kept pair shows that the refused start did not store
  // -100, -100 and that the refused end did not clear the drag.
  auto kept = drag->lock_even_if_poisoned();
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ(**kept, (std::pair<double, double>{10, 20}));
}

}  // namespace
}  // namespace dorv::windows
