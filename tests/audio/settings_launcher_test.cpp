// The desktop's settings started for a right: detached, and the launcher's own text when it cannot
// start. (With the Linux platform parts, which this suite links.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/linux_permissions.hpp"
#include "support/test_support.hpp"

namespace dorv::platform::linux_impl {
namespace {

using namespace std::chrono_literals;

TEST(SettingsLauncher, EachTopicOpensItsPageAndAMissingLauncherSaysWhy) {
  dorv::testing::TempDir dir;
  auto launcher = dir.path() / "settings";
  // A stand-in that writes down its argument.
  std::ofstream(launcher) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n";
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  LinuxPermissions permissions(nullptr, launcher.string());
  for (auto topic : {SettingsTopic::screen, SettingsTopic::accessibility, SettingsTopic::microphone})
    ASSERT_TRUE(permissions.open_settings(topic));
  // Not waited for: the stand-ins write when they get to it, in any order.
  std::vector<std::string> opened;
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    std::ifstream in(dir.path() / "opened");
    opened.clear();
    for (std::string line; std::getline(in, line);) opened.push_back(line);
    if (opened.size() == 3) break;
    std::this_thread::sleep_for(10ms);
  }
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"privacy", "sound", "universal-access"}));

  LinuxPermissions nowhere(nullptr, (dir.path() / "no-such-launcher").string());
  EXPECT_EQ(nowhere.open_settings(SettingsTopic::microphone).error(), "No such file or directory (os error 2)");
  // Without a display source the screen cannot be read; accessibility is not a right on X11.
  EXPECT_FALSE(nowhere.screen_readable());
  EXPECT_TRUE(nowhere.accessibility_trusted());
}

}  // namespace
}  // namespace dorv::platform::linux_impl
