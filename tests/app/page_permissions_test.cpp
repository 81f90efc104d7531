// The configuration's grant list: what the pages of any window may call of the shell.
#include <gtest/gtest.h>

#include <set>

#include "host/config.hpp"

namespace dorv::app {
namespace {

// One question to the grant list: may this window call this command, written as
// plugin:name|operation.
struct GrantCase {
  std::string window, command;
  bool granted;
};

TEST(PagePermissions, GrantExactlyTheListedOperationsToEveryWindow) {
  auto config = host::build_app_context();
  ASSERT_TRUE(config);
  const auto& grants = config->page_permissions;
  // Granted and refused operations come from the same plugins, so a grant of a whole plugin would
  // fail here: dialog allows open but not message, process allows restart but not exit. The window
  // labels vary because a grant must hold for each window, also one that did not exist at
  // start-up.
  const std::vector<GrantCase> cases = {
      {"main", "plugin:window|set_size", true},
      {"detached-note-1f2e", "plugin:window|set_size", true},  // a label made after start-up
      {"detached-note-1f2e", "plugin:event|emit", true},
      {"listen", "plugin:window|set_ignore_cursor_events", true},
      {"listen", "plugin:window|set_focusable", true},
      {"panel", "plugin:window|close", true},
      {"main", "plugin:dialog|open", true},
      {"main", "plugin:process|restart", true},
      {"main", "plugin:event|listen", true},
      {"main", "plugin:dialog|message", false},
      {"main", "plugin:opener|open_url", false},
      {"main", "plugin:process|exit", false},
      {"main", "plugin:store|set", false},
      {"main", "plugin:window|set_always_on_top", false},
      {"main", "plugin:window|destroy", false},
      {"main", "plugin:log|log", false},
  };
  for (const auto& c : cases) {
    auto op = shell::parse_shell_operation(c.command);
    // A command that does not parse stops the test, so a misspelt row cannot pass as a refused
    // one.
    ASSERT_TRUE(op) << c.command;
    EXPECT_EQ(shell::is_granted(grants, c.window, *op), c.granted) << c.window << " " << c.command;
  }

  // The set merges operations listed in more than one grant, so the total counts different
  // operations. Granting a new one or dropping one changes it, and this number must follow.
  std::set<std::string> distinct;
  for (const auto& g : grants) distinct.insert(g.operations.begin(), g.operations.end());
  EXPECT_EQ(distinct.size(), 103u);
}

}  // namespace
}  // namespace dorv::app
