// The panel toolkit: panels found again by label, child windows, the dialog background.
#include <gtest/gtest.h>

#include "windows/fixture.hpp"
#include "windows/panel.hpp"

namespace dorv::windows {
namespace {

TEST_F(WindowsTest, ReapplyingTheWorkspaceBehaviourFindsThePanelByLabel) {
  auto notch = place("notch", 0, 0, 400, 80);
  reapply_panel_space_behavior(*f.app, "notch");
  EXPECT_FALSE(notch->sticky());
  EXPECT_NE(log_text().find("[ERROR][app_lib] Failed to reapply Space behavior to panel 'notch': PanelNotFound"),
            std::string::npos)
      << log_text();

  convert_to_panel(*f.app, notch);
  EXPECT_TRUE(notch->sticky());
  EXPECT_TRUE(notch->always_on_top());
  (void)notch->set_sticky(false);
  // The registry holds the panel itself: it is found even when the shell has let go of it.
  f.shell.remove_window("notch");
  reapply_panel_space_behavior(*f.app, "notch");
  EXPECT_TRUE(notch->sticky());
}

TEST_F(WindowsTest, ChildrenAreAttachedAboveAndDetachedStillAbove) {
  auto main = place("main", 0, 0, 800, 60);
  auto hub = place("hubbrightness", 804, 10, 240, 40);
  (void)hub->set_always_on_top(false);
  attach_child_window(main, hub);
  EXPECT_EQ(hub->parent_label(), "main");
  EXPECT_TRUE(hub->sticky());
  EXPECT_TRUE(hub->always_on_top());

  (void)hub->set_always_on_top(false);
  detach_child_window(main, hub);
  EXPECT_FALSE(hub->parent_label());
  EXPECT_FALSE(hub->sticky());
  EXPECT_TRUE(hub->always_on_top());

  // Without a parent the child still gets its behaviour and stays above; without a child nothing
  // happens to the parent.
  attach_child_window(nullptr, hub);
  EXPECT_TRUE(hub->sticky());
  f.shell.clear_trace();
  attach_child_window(main, nullptr);
  detach_child_window(main, nullptr);
  EXPECT_TRUE(f.shell.trace().empty());
  EXPECT_TRUE(main->child_labels().empty());
}

TEST_F(WindowsTest, TheDialogBackgroundIsTheDarkColour) {
  auto auth = place("auth", 0, 0, 440, 480);
  set_dialog_background(auth);
  ASSERT_TRUE(auth->background());
  EXPECT_DOUBLE_EQ(auth->background()->red, 11.0 / 255);
  EXPECT_DOUBLE_EQ(auth->background()->green, 13.0 / 255);
  EXPECT_DOUBLE_EQ(auth->background()->blue, 18.0 / 255);
  EXPECT_DOUBLE_EQ(auth->background()->alpha, 1.0);
}

}  // namespace
}  // namespace dorv::windows
