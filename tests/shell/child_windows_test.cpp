// Attached child windows on the fake shell: they keep their offset when the parent moves, and
// hide and show with it.
#include <gtest/gtest.h>

#include "shell/fake/fake_shell.hpp"

namespace dorv::shell {
namespace {

using fake::FakeShell;
using fake::FakeWindow;

class ChildWindowsTest : public ::testing::Test {
 protected:
  // Sets the position before any attaching, so placing a window moves no other one.
  std::shared_ptr<FakeWindow> place(const std::string& label, int x, int y, bool visible = true) {
    WindowSpec spec;
    spec.label = label;
    spec.visible = visible;
    // The shell returns the general window interface; the cast gives the tests the fake's own
    // methods, such as set_scale and fail_operation.
    auto w = std::dynamic_pointer_cast<FakeWindow>(*shell.build_window(spec));
    (void)w->set_position({x, y});
    return w;
  }
  FakeShell shell;
};

TEST_F(ChildWindowsTest, ChildrenKeepTheirOffsetDownTheTree) {
  auto main = place("main", 100, 50);
  auto listen = place("listen", 150, 130);
  auto rail = place("listenrail", 92, 200);
  ASSERT_TRUE(main->attach_child(listen));
  ASSERT_TRUE(listen->attach_child(rail));
  ASSERT_TRUE(main->attach_child(listen)) << "attaching again changes nothing";
  // Exactly one entry, although the child was attached twice.
  EXPECT_EQ(main->child_labels(), std::vector<std::string>{"listen"});
  EXPECT_EQ(listen->parent_label(), "main");

  // The parent moves by (-120, +250), and both levels follow by the same amount: listen goes from
  // (150, 130) to (30, 380), rail from (92, 200) to (-28, 450).
  ASSERT_TRUE(main->set_position({-20, 300}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{30, 380}));
  EXPECT_EQ(rail->position(), (PhysicalPosition{-28, 450}));

  // The program moves the child: that is its new place relative to the parent.
  ASSERT_TRUE(listen->set_position({0, 400}));
  // Moving listen by (-30, +20) took rail along to (-58, 470). The parent now moves by (+20,
  // -300), which gives (20, 100) and (-38, 170).
  ASSERT_TRUE(main->set_position({0, 0}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{20, 100}));
  EXPECT_EQ(rail->position(), (PhysicalPosition{-38, 170}));

  ASSERT_TRUE(main->detach_child(listen));
  EXPECT_FALSE(listen->parent_label());
  ASSERT_TRUE(main->set_position({500, 500}));
  EXPECT_EQ(listen->position(), (PhysicalPosition{20, 100})) << "a detached child stays";
}

// Each child keeps its own wish to be visible apart from what is on screen, and the parent's
// return brings back only those that had it.
TEST_F(ChildWindowsTest, HidingTheParentHidesTheChildrenAndShowingItShowsThoseThatWereVisible) {
  auto main = place("main", 0, 0);
  auto listen = place("listen", 0, 100);
  auto input = place("input", 600, 100, false);
  auto rail = place("listenrail", -58, 100);
  ASSERT_TRUE(main->attach_child(listen));
  ASSERT_TRUE(main->attach_child(input));
  ASSERT_TRUE(listen->attach_child(rail));

  ASSERT_TRUE(main->hide());
  EXPECT_FALSE(listen->visible());
  // rail is no child of main; it disappears through listen.
  EXPECT_FALSE(rail->visible());
  EXPECT_FALSE(input->visible());

  ASSERT_TRUE(main->show());
  EXPECT_TRUE(listen->visible());
  EXPECT_TRUE(rail->visible());
  EXPECT_FALSE(input->visible()) << "it was hidden before its parent";

  // A child hidden on its own while the parent is away stays hidden when the parent returns.
  ASSERT_TRUE(main->hide());
  // listen is already off the screen here, so this call changes only what happens when the parent
  // returns.
  ASSERT_TRUE(listen->hide());
  ASSERT_TRUE(main->show());
  EXPECT_FALSE(listen->visible());
  EXPECT_FALSE(rail->visible()) << "its own parent was hidden while it was already hidden";
}

TEST_F(ChildWindowsTest, AChildHasOneParentAndMovesOnlyWithIt) {
  auto main = place("main", 0, 0);
  auto other = place("other", 1000, 0);
  auto panel = place("panel", 10, 10);
  ASSERT_TRUE(main->attach_child(panel));
  // Attaching to a second parent succeeds and takes the child away from the first, with no detach
  // needed.
  ASSERT_TRUE(other->attach_child(panel));
  EXPECT_TRUE(main->child_labels().empty());
  EXPECT_EQ(panel->parent_label(), "other");
  ASSERT_TRUE(main->set_position({300, 300}));
  EXPECT_EQ(panel->position(), (PhysicalPosition{10, 10}));
  // The move is -100 in x, so panel goes from 10 to -90.
  ASSERT_TRUE(other->set_position({900, 0}));
  EXPECT_EQ(panel->position(), (PhysicalPosition{-90, 10}));
  EXPECT_FALSE(main->attach_child(main)) << "a window is not its own child";
}

// Logical values are multiplied by the scale and rounded on each axis by itself. Plain truncation
// or rounding halves up would differ for the negative cases.
TEST_F(ChildWindowsTest, LogicalRequestsRoundHalvesAwayFromZero) {
  struct Case {
    double scale;
    LogicalPosition at;
    PhysicalPosition expected;
  };
  // At scale 1.5, -3 gives -4.5 and becomes -5, while -84.25 gives -126.375 and becomes -126. At
  // scale 2, 56.25 gives 112.5 and becomes 113.
  const Case cases[] = {
      {1, {56.5, 110}, {57, 110}},      {1, {-0.5, -90.5}, {-1, -91}},  {1.5, {1, -3}, {2, -5}},
      {1.5, {-84.25, 521.5}, {-126, 782}}, {2, {56.25, -0.25}, {113, -1}}, {2, {0.2, 0.3}, {0, 1}},
  };
  auto w = place("w", 0, 0);
  for (const auto& c : cases) {
    w->set_scale(c.scale);
    ASSERT_TRUE(w->set_logical_position(c.at));
    EXPECT_EQ(w->position(), c.expected) << c.scale << " " << c.at.x << "," << c.at.y;
  }
  w->set_scale(1.5);
  ASSERT_TRUE(w->set_logical_size({455, 400}));
  // Sizes follow the same rule: 455 times 1.5 is 682.5, which becomes 683.
  EXPECT_EQ(w->size(), (PhysicalSize{683, 600}));
  // A logical position cannot be converted without the scale, so its error is passed on to the
  // caller.
  w->fail_operation("scale_factor", "no scale");
  EXPECT_EQ(w->set_logical_position({1, 1}).error(), "no scale");
}

}  // namespace
}  // namespace dorv::shell
