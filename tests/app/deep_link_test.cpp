/*
 * Checks how links are picked out of the command-line arguments and handed to listeners. The first
 * test calls the filter alone; the second sends arguments through emit_deep_links on a fake app
 * and looks at both the listener and the shell's own event record. The last reads the desktop
 * entry, whose %u places a link among those arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/deep_link.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

TEST(DeepLinks, AreTheArgumentsOfTheScheme) {
  std::vector<std::string> args = {"--verbose", "dorv://auth?code=1", "https://x.org", "DORV://auth?code=2", "dorvx://a",
                                   "dorv"};
  EXPECT_EQ(deep_link_urls(args, "dorv"), (std::vector<std::string>{"dorv://auth?code=1", "DORV://auth?code=2"}));
  EXPECT_TRUE(deep_link_urls({}, "dorv").empty());
}

TEST(DeepLinks, ReachListenersAsOneEventWithTheUrlTexts) {
  testing::FakeApp f;
  std::vector<ordered_json> heard;
  f.shell.listen(kDeepLinkEvent, [&](const ordered_json& p) { heard.push_back(p); });

  emit_deep_links(*f.app, {"--flag", "dorv://auth?code=1", "dorv://auth?token=2"});
  // Arguments without a link send no event, not an empty list, so one event is expected below.
  emit_deep_links(*f.app, {"--flag"});

  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (ordered_json{"dorv://auth?code=1", "dorv://auth?token=2"}));
  auto events = f.shell.events_named(kDeepLinkEvent);
  ASSERT_EQ(events.size(), 1u);
  // No target is set, so the event is not tied to one window.
  EXPECT_FALSE(events[0].target.has_value());
}

TEST(DeepLinks, TheDesktopEntryClaimsTheSchemeAndPassesTheLink) {
  // Found from the fixtures folder: __FILE__ is relative when the compiler cache rewrites paths.
  std::ifstream in(std::filesystem::path(DORV_FIXTURES) / "../../resources/linux/dorv.desktop");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\nMimeType=x-scheme-handler/dorv;\n"), std::string::npos);
  EXPECT_NE(text.str().find("\nExec=@DORV_BINARY@ %u\n"), std::string::npos);
  EXPECT_NE(text.str().find("[Desktop Entry]\n"), std::string::npos);
}

}  // namespace
}  // namespace dorv::app
