// The three dialogs: their windows, the open, show and close commands, and the close flag that
// tells a close command's close from the user's.
#include <gtest/gtest.h>

#include "windows/dialogs.hpp"
#include "windows/fixture.hpp"

namespace dorv::windows {
namespace {

using shell::WindowEvent;
using shell::WindowEventKind;
using shell::fake::Exited;

struct SpecRow {
  DialogKind kind;
  const char* label;
  const char* title;
  double width, height;
  std::optional<shell::LogicalSize> min_size;
  bool resizable, visible, on_top;
};

TEST(DialogSpec, EachDialogIsBuiltAsItsTableSays) {
  const std::vector<SpecRow> rows = {
      {DialogKind::auth, "auth", "Sign in", 440, 480, std::nullopt, false, true, true},
      {DialogKind::permissions, "permissions", "Permissions", 640, 720, shell::LogicalSize{480, 560}, true, true, false},
      {DialogKind::update, "update", "Update Available", 560, 680, shell::LogicalSize{480, 560}, true, false, true},
  };
  for (const auto& r : rows) {
    auto spec = dialog_window_spec(r.kind);
    EXPECT_EQ(spec.label, r.label);
    EXPECT_EQ(spec.url, std::string("index.html#/") + r.label);
    EXPECT_EQ(spec.initialization_script, std::string("window.location.hash = '#/") + r.label + "';");
    EXPECT_EQ(spec.title, r.title);
    EXPECT_EQ(spec.width, r.width) << r.label;
    EXPECT_EQ(spec.height, r.height) << r.label;
    EXPECT_EQ(spec.min_size, r.min_size) << r.label;
    EXPECT_EQ(spec.resizable, r.resizable) << r.label;
    EXPECT_EQ(spec.visible, r.visible) << r.label;
    EXPECT_EQ(spec.always_on_top, r.on_top) << r.label;
    // Ordinary decorated, opaque windows, centred and kept out of captures.
    EXPECT_TRUE(spec.content_protected) << r.label;
    EXPECT_TRUE(spec.center) << r.label;
    EXPECT_TRUE(spec.decorations) << r.label;
    EXPECT_FALSE(spec.transparent) << r.label;
  }
}

class DialogsTest : public WindowsTest {
 protected:
  // Opens a dialog as its page would and lets the main thread finish it.
  void open(const std::string& command) {
    ASSERT_EQ(f.call(command).result, ordered_json(nullptr)) << command;
    f.shell.pump();
  }
  void user_closes(const std::string& label) {
    auto w = window(label);
    ASSERT_TRUE(w) << label;
    w->fire({WindowEventKind::close_requested});
    f.shell.remove_window(label);  // the window goes when nothing keeps it
  }
  // Whether a close by the user ends the process now.
  bool user_close_exits(const std::string& label) {
    try {
      user_closes(label);
    } catch (const Exited& e) {
      EXPECT_EQ(e.code, 0);
      return true;
    }
    return false;
  }
  template <class Flag>
  std::optional<bool> flag() {
    auto managed = f.app->state().get<Flag>();
    if (!managed) return std::nullopt;
    return managed->closing_by_command.load();
  }
};

TEST_F(DialogsTest, OpeningFinishesTheWindowOnTheMainThread) {
  open("open_auth_window");
  auto auth = window("auth");
  ASSERT_TRUE(auth);
  EXPECT_TRUE(auth->visible());
  ASSERT_TRUE(auth->background());
  EXPECT_DOUBLE_EQ(auth->background()->red, 11.0 / 255);
  auto trace = f.shell.trace();
  auto at = std::find(trace.begin(), trace.end(), "auth:background");
  ASSERT_NE(at, trace.end());
  EXPECT_EQ(std::vector<std::string>(at, trace.end()),
            (std::vector<std::string>{"auth:background", "auth:show", "auth:focus"}));
  // Only the sign-in flag is managed, false.
  EXPECT_EQ(flag<AuthCloseFlag>(), false);
  EXPECT_EQ(flag<PermissionsCloseFlag>(), std::nullopt);
  EXPECT_EQ(flag<UpdateCloseFlag>(), std::nullopt);

  // Open again: the same window, shown and focused.
  f.shell.clear_trace();
  open("open_auth_window");
  EXPECT_EQ(f.shell.trace(), (std::vector<std::string>{"auth:show", "auth:focus"}));

  open("open_permissions_window");
  EXPECT_TRUE(window("permissions")->visible());
  EXPECT_EQ(flag<PermissionsCloseFlag>(), false);
}

TEST_F(DialogsTest, TheUpdateWindowStaysHiddenUntilShown) {
  EXPECT_EQ(f.call("show_update_window").result, ordered_json(nullptr));  // none yet
  open("open_update_window");
  auto update = window("update");
  ASSERT_TRUE(update);
  EXPECT_FALSE(update->visible());
  EXPECT_TRUE(update->background());
  EXPECT_EQ(flag<UpdateCloseFlag>(), false);
  f.shell.clear_trace();
  open("open_update_window");
  EXPECT_TRUE(f.shell.trace().empty());
  EXPECT_FALSE(update->visible());
  EXPECT_EQ(f.call("show_update_window").result, ordered_json(nullptr));
  EXPECT_EQ(f.shell.trace(), (std::vector<std::string>{"update:show", "update:focus"}));
  EXPECT_TRUE(update->visible());
}

TEST_F(DialogsTest, ABuildFailureIsTheShellsTextAndManagesNothing) {
  f.shell.fail_build("permissions", "no display");
  EXPECT_EQ(f.call("open_permissions_window").result, Result<ordered_json>(fail("no display")));
  f.shell.pump();
  EXPECT_FALSE(f.shell.window("permissions"));
  EXPECT_EQ(flag<PermissionsCloseFlag>(), std::nullopt);
}

TEST_F(DialogsTest, TheUsersCloseEndsTheProgramAndACloseCommandDoesNot) {
  open("open_auth_window");
  EXPECT_TRUE(user_close_exits("auth"));

  f.shell.remove_window("auth");
  open("open_auth_window");
  EXPECT_EQ(f.call("close_auth_window").result, ordered_json(nullptr));
  EXPECT_FALSE(f.shell.window("auth"));
  EXPECT_EQ(f.shell.trace().back(), "auth:close");
  EXPECT_EQ(flag<AuthCloseFlag>(), false);  // reset by the close it announced

  // The next window of that dialog ends the program again when the user closes it.
  open("open_auth_window");
  EXPECT_TRUE(user_close_exits("auth"));
}

TEST_F(DialogsTest, OnlyTheCloseRequestCounts) {
  open("open_permissions_window");
  for (auto kind : {WindowEventKind::focused, WindowEventKind::unfocused, WindowEventKind::moved,
                    WindowEventKind::resized, WindowEventKind::destroyed})
    EXPECT_NO_THROW(window("permissions")->fire({kind}));
  EXPECT_TRUE(user_close_exits("permissions"));
}

TEST_F(DialogsTest, ACloseCommandWithoutItsWindowLeavesTheFlagForTheNextWindow) {
  open("open_update_window");
  EXPECT_EQ(f.call("close_update_window").result, ordered_json(nullptr));
  EXPECT_FALSE(f.shell.window("update"));

  EXPECT_EQ(f.call("close_update_window").result, ordered_json(nullptr));  // no window now
  EXPECT_EQ(flag<UpdateCloseFlag>(), true);
  // The next update window, even closed by the user, only closes, and the flag is reset.
  open("open_update_window");
  EXPECT_FALSE(user_close_exits("update"));
  EXPECT_EQ(flag<UpdateCloseFlag>(), false);
  open("open_update_window");
  EXPECT_TRUE(user_close_exits("update"));
}

TEST_F(DialogsTest, ACloseCommandBeforeTheFirstFinishingSetsNothing) {
  // The window exists, its finishing job has not run: no flag, no handler.
  ASSERT_TRUE(f.shell.build_window(dialog_window_spec(DialogKind::auth)));
  EXPECT_EQ(f.call("close_auth_window").result, ordered_json(nullptr));
  EXPECT_FALSE(f.shell.window("auth"));
  EXPECT_EQ(flag<AuthCloseFlag>(), std::nullopt);
  // Nothing at all to close: still null.
  EXPECT_EQ(f.call("close_permissions_window").result, ordered_json(nullptr));
  EXPECT_EQ(flag<PermissionsCloseFlag>(), std::nullopt);
}

TEST_F(DialogsTest, EachDialogHasAFlagOfItsOwn) {
  open("open_auth_window");
  open("open_permissions_window");
  open("open_update_window");
  // A close command for one dialog does not cover the user's close of another.
  auto permissions = f.app->state().get<PermissionsCloseFlag>();
  permissions->closing_by_command.store(true);
  EXPECT_TRUE(user_close_exits("auth"));
  EXPECT_TRUE(user_close_exits("update"));
  EXPECT_FALSE(user_close_exits("permissions"));
}

}  // namespace
}  // namespace dorv::windows
