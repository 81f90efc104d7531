// Which page listeners hear an event, and which shell operations a window's pages may call.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "shell/event_router.hpp"
#include "shell/navigation.hpp"
#include "shell/permissions.hpp"

namespace dorv::shell {
namespace {

using Routes = std::map<std::string, std::vector<std::uint64_t>>;

// Six listeners in two windows form the table that the tests below read their expected ids from.
// Ids belong to a window, not to the router: "main" and "listen" both have a 1 and a 2. GoogleTest
// builds a new fixture for each test, so a removal in one test does not reach another.
class Routing : public ::testing::Test {
 protected:
  Routing() {
    router.add("main", 1, "ping", std::nullopt);      // main, any
    router.add("main", 2, "ping", "main");            // main, scoped to itself
    router.add("listen", 1, "ping", std::nullopt);    // listen, any
    router.add("listen", 2, "ping", "listen");        // listen, scoped to itself
    router.add("listen", 3, "ping", "main");          // listen, scoped to main
    router.add("listen", 4, "other", std::nullopt);   // another event
  }
  EventRouter router;
};

// No target means a broadcast, which also reaches the scoped listeners: 2 and 3 of "listen" hear
// it beside 1. A window without a hearing listener is absent from the result instead of holding an
// empty list, hence the empty map for "nobody".
TEST_F(Routing, BroadcastReachesEveryListenerOfTheEvent) {
  EXPECT_EQ(router.route("ping", std::nullopt), (Routes{{"listen", {1, 2, 3}}, {"main", {1, 2}}}));
  EXPECT_EQ(router.route("other", std::nullopt), (Routes{{"listen", {4}}}));
  EXPECT_EQ(router.route("nobody", std::nullopt), Routes{});
}

// The scope is compared with the target, not with the window the listener lives in. For target
// "main", listener 3 of "listen" hears the event since it is scoped to main, while listener 2
// beside it does not. A target that names no window still reaches the unscoped listeners.
TEST_F(Routing, TargetedReachesListenersScopedToItAndUnscopedOnesInAnyWindow) {
  EXPECT_EQ(router.route("ping", "main"), (Routes{{"listen", {1, 3}}, {"main", {1, 2}}}));
  EXPECT_EQ(router.route("ping", "listen"), (Routes{{"listen", {1, 2}}, {"main", {1}}}));
  EXPECT_EQ(router.route("ping", "nowhere"), (Routes{{"listen", {1}}, {"main", {1}}}));
}

// The pages' bridge doubles are tested against the same table, so the three route alike.
TEST(RoutingTable, EveryCaseRoutesAsTheTableSays) {
  std::ifstream file(std::string(DORV_FIXTURES) + "/event_routing.json");
  auto table = nlohmann::json::parse(file);
  EventRouter router;
  // A null target in the table stands for an unscoped listener or a broadcast. Reading with at()
  // throws on a missing key, so a misspelt table fails the test instead of routing with defaults.
  for (const auto& l : table.at("listeners")) {
    std::optional<std::string> target;
    if (!l.at("target").is_null()) target = l.at("target").get<std::string>();
    router.add(l.at("window").get<std::string>(), l.at("id").get<std::uint64_t>(), l.at("event").get<std::string>(),
               target);
  }
  // An empty list of cases would otherwise pass without comparing anything.
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& c : table.at("cases")) {
    std::optional<std::string> target;
    if (!c.at("target").is_null()) target = c.at("target").get<std::string>();
    Routes expected;
    // The ids are compared as vectors, so the table must list them in the order in which the
    // router returns them.
    for (const auto& [window, ids] : c.at("hears").items()) expected[window] = ids.get<std::vector<std::uint64_t>>();
    EXPECT_EQ(router.route(c.at("event").get<std::string>(), target), expected) << c.at("name").get<std::string>();
  }
}

// Removing an id or a window that the router does not know changes nothing. Listener 1 of "listen"
// stays when listener 1 of "main" goes, and remove_window drops all that is left of its window at
// once.
TEST_F(Routing, ListenersGoWithUnlistenAndWithTheirPage) {
  router.remove("main", 1);
  router.remove("main", 99);
  router.remove("ghost", 1);
  EXPECT_EQ(router.route("ping", "main"), (Routes{{"listen", {1, 3}}, {"main", {2}}}));
  router.remove_window("listen");
  EXPECT_EQ(router.route("ping", std::nullopt), (Routes{{"main", {2}}}));
}

// Colon, slash, dash and underscore pass as separators. The empty name, blanks, line breaks,
// quotes, brackets and letters outside ASCII are refused.
TEST(EventNames, LettersDigitsAndSeparatorsOnly) {
  for (const char* ok : {"notes:created", "deep-link://new-url", "text-chat-chunk", "realtime:mic_level"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "x\");alert(1)//", "é", "a\nb"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

// An empty `parsed` means that the command is not a shell operation.
struct ParseCase {
  std::string command;
  std::optional<std::pair<std::string, std::string>> parsed;
};

// The prefix is matched with its case, exactly one bar is needed, and neither side of it may be
// empty. So "plugin:a|b|c" is refused as a whole and not split at its first or last bar.
TEST(ShellOperations, AreNamedPluginPartBarOperation) {
  const std::vector<ParseCase> cases = {
      {"plugin:window|set_size", std::pair{"window", "set_size"}},
      {"plugin:event|emit", std::pair{"event", "emit"}},
      {"get_version", std::nullopt},
      {"plugin:window", std::nullopt},
      {"plugin:|set_size", std::nullopt},
      {"plugin:window|", std::nullopt},
      {"plugin:a|b|c", std::nullopt},
      {"Plugin:window|show", std::nullopt},
  };
  for (const auto& c : cases) {
    auto op = parse_shell_operation(c.command);
    // This has to be an ASSERT: if only one side held a value, the comparison below would read an
    // empty optional.
    ASSERT_EQ(op.has_value(), c.parsed.has_value()) << c.command;
    if (op) {
      EXPECT_EQ(std::pair(op->part, op->operation), *c.parsed) << c.command;
    }
  }
}

struct GlobCase {
  std::string pattern, label;
  bool matches;
};

// A star stands for any run of characters, the empty one too, so "a*b" takes "ab". The pattern
// must cover the whole label: "*x" refuses "xyz" because text is left after the x. In "aXXbYc" the
// first star takes "XX" and the second "Y".
TEST(ShellOperations, WindowPatternsAreGlobs) {
  const std::vector<GlobCase> cases = {
      {"*", "main", true},           {"*", "", true},
      {"main", "main", true},        {"main", "mainx", false},
      {"detached-note-*", "detached-note-42", true}, {"detached-note-*", "note-42", false},
      {"a*b*c", "aXXbYc", true},     {"a*b", "ab", true},
      {"a*b", "ba", false},          {"*x", "xyz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " / " << c.label;
}

// One and the same grant must match the window and name the operation. "main" matches only the "*"
// grant, so it gets show but not the close that "settings" holds. Without grants everything is
// refused.
TEST(ShellOperations, GrantedOnlyByAMatchingPatternThatNamesIt) {
  std::vector<PermissionGrant> grants = {{"settings", {"window|close"}}, {"*", {"window|show"}}};
  EXPECT_TRUE(is_granted(grants, "settings", {"window", "close"}));
  EXPECT_FALSE(is_granted(grants, "main", {"window", "close"}));
  EXPECT_TRUE(is_granted(grants, "main", {"window", "show"}));
  EXPECT_FALSE(is_granted(grants, "main", {"window", "hide"}));
  EXPECT_FALSE(is_granted({}, "main", {"window", "show"}));
}

// Both navigation tests use this type; `allowed` means staying in the window in the first and
// going to the desktop in the second.
struct UrlCase {
  std::string url;
  bool allowed;
};

TEST(Navigation, StaysOnOurPages) {
  const std::vector<UrlCase> cases = {
      {"app://localhost/index.html", true},  {"app://localhost/index.html#/notes", true},
      {"app://localhost", true},             {"app://localhost?x=1", true},
      {"about:blank", true},                 {"about:srcdoc", true},
      {"app://localhost.evil.org/", false},  {"app://other/index.html", false},
      {"https://localhost/", false},         {"http://127.0.0.1:9/", false},
      {"file:///etc/passwd", false},         {"javascript:alert(1)", false},
      {"data:text/html,<p>x</p>", false},    {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_navigation(c.url, "app://localhost"), c.allowed) << c.url;
}

// Web addresses need the two slashes after the scheme, so "https:relative" is refused, and
// "mailto:" needs something after its colon. The case of the scheme does not matter. The app's own
// pages and its dorv: links are refused here too.
TEST(Navigation, NewTargetLinksOfWebMailAndPhoneGoToTheDesktop) {
  const std::vector<UrlCase> cases = {
      {"https://example.org/pricing", true}, {"http://example.org", true},
      {"HTTPS://example.org", true},         {"mailto:help@example.org", true},
      {"tel:+33123456789", true},            {"https:", false},
      {"https:relative", false},             {"mailto:", false},
      {"file:///etc/passwd", false},         {"javascript:alert(1)", false},
      {"app://localhost/index.html", false}, {"ftp://example.org", false},
      {"dorv://auth?code=1", false},         {"no-scheme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens_in_desktop_handler(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace dorv::shell
