/*
 * Drives the application-level commands through a fake application: version and platform queries,
 * opening links outside the program, and quitting. Replies are compared as exact JSON or exact
 * error text, so a changed wording or key order fails here. The fake opener records what it was
 * asked to open, and the fake exit throws, which lets the tests observe both.
 */
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace dorv::app {
namespace {

class AppInfoTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so opened links and a forced opener failure
  // don't carry over.
  AppInfoTest() { f.register_all(); }
  dorv::testing::FakeApp f;
};

TEST_F(AppInfoTest, VersionPlatformAndInfo) {
  EXPECT_EQ(dump_json(*f.call("get_version").result), R"("1.1.2")");
  EXPECT_EQ(dump_json(*f.call("get_platform").result), R"("linux")");
#if defined(__x86_64__)
  EXPECT_EQ(dump_json(*f.call("get_app_info").result), R"({"arch":"x86_64","platform":"linux","version":"1.1.2"})");
#else
  EXPECT_TRUE(f.call("get_app_info").result);
#endif
}

TEST_F(AppInfoTest, OpenExternalOpensWebAndMailLinksUnchanged) {
  for (std::string url : {"https://example.com/a?b=c", "mailto:someone@example.com?subject=Note", "HTTP://example.com"}) {
    auto reply = f.call("open_external", {{"url", url}});
    // Stops the test before the reply is dereferenced below.
    ASSERT_TRUE(reply.result) << reply.result.error();
    EXPECT_TRUE(reply.result->is_null());
  }
  EXPECT_EQ(f.opener->opened(),
            (std::vector<std::string>{"https://example.com/a?b=c", "mailto:someone@example.com?subject=Note", "HTTP://example.com"}));
}

TEST_F(AppInfoTest, OpenExternalRefusesEverythingElse) {
  // Near misses count too: "https:" has an accepted scheme but nothing after it, and the leading
  // space in the last entry is not trimmed away.
  for (std::string url : {"", "/home/user/x y", "file:///etc/passwd", "javascript:alert(1)", "dorv://auth?token=x", "https:",
                          "tel:123", "ftp://example.com", "smb://host/share", " https://example.com"}) {
    auto reply = f.call("open_external", {{"url", url}});
    EXPECT_EQ(reply.result.error(), "only http, https and mailto links can be opened") << url;
  }
  // The refusal has to come before the opener is reached, not after it.
  EXPECT_TRUE(f.opener->opened().empty());
}

TEST_F(AppInfoTest, OpenExternalErrors) {
  auto missing = f.call("open_external", json::object());
  EXPECT_EQ(missing.result.error(),
            "invalid args `url` for command `open_external`: command open_external missing required key url");
  auto number = f.call("open_external", {{"url", 42}});
  EXPECT_EQ(number.result.error(), "invalid args `url` for command `open_external`: invalid type: number, expected a string");
  // This link passes the scheme check, so the error can only come from the opener, and its text
  // must arrive unaltered.
  f.opener->fail_with("No such file or directory (os error 2)");
  auto failed = f.call("open_external", {{"url", "https://x"}});
  EXPECT_EQ(failed.result.error(), "No such file or directory (os error 2)");
}

TEST_F(AppInfoTest, QuitEndsTheProcessWithStatusZeroAndNoReply) {
  bool replied = false;
  try {
    // Dispatched directly, not through the fixture's call helper, so that the test supplies the
    // reply callback and can see whether it ran.
    f.dispatcher->dispatch({"quit", std::vector<std::uint8_t>{1}, "main", [&](Result<ordered_json>) { replied = true; }});
    FAIL() << "quit returned";
  } catch (const shell::fake::Exited& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace dorv::app
