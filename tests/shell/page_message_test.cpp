// The page's call text before it becomes a JSON value: nesting bound and lone surrogates.
#include "shell/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dorv::shell {
namespace {

// Wraps a single 0 in the given number of levels: nested(2) gives [[0]]. `open` and `close` may be
// longer than one character, which lets a test nest objects through a key.
std::string nested(std::size_t levels, const std::string& open = "[", const std::string& close = "]") {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += "0";
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// An array of `count` empty arrays: wide, two levels deep.
std::string siblings(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i ? ",[]" : "[]";
  return text + "]";
}

// The payload is pasted in as JSON text, so a string must bring its own quotes. The surrounding
// object is one level itself, which is why nested(kMaxPageMessageDepth - 1) lands exactly on the
// bound.
std::string call_with(const std::string& payload) { return R"({"cmd":"create_note","payload":)" + payload + "}"; }

TEST(PageMessage, NestingBeyondTheBoundIsRefusedBeforeParsing) {
  const std::string refused = "Command refused: the call is nested deeper than 256 levels";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: accepted
  };
  // The unclosed text is refused for its depth and not as malformed, so the depth is judged before
  // the syntax. In the case with brackets inside a text, an escaped quote stands halfway: a scan
  // that took it for the end of the string would count the thousand braces after it.
  const std::vector<Case> cases = {
      {"at the bound", call_with(nested(kMaxPageMessageDepth - 1)), ""},
      {"one past the bound", call_with(nested(kMaxPageMessageDepth)), refused},
      {"objects count as arrays do", call_with(nested(kMaxPageMessageDepth, R"({"a":)", "}")), refused},
      // About 140 kB, deep enough to overflow the stack of any recursive walk.
      {"seventy thousand levels", call_with(nested(70'000)), refused},
      {"unclosed, deep", std::string(100'000, '['), refused},
      {"brackets inside texts do not count", call_with("\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\""), ""},
      {"siblings do not add up", call_with(siblings(1000)), ""},
      {"not JSON", "{cmd", kMalformedCall},
      {"empty", "", kMalformedCall},
  };
  for (const auto& c : cases) {
    auto parsed = parse_page_message(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << c.name << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed) << c.name;
      EXPECT_EQ(parsed.error(), c.error) << c.name;
    }
  }
}

TEST(PageMessage, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string escaped;  // the text as JSON.stringify writes it
    std::string decoded;  // UTF-8
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  // Of two highs followed by a low, only the first is alone; the second forms U+1F600 with the
  // low. A doubled backslash is itself an escape, so the "ud83d" after it is plain text and must
  // stay.
  const std::vector<Case> cases = {
      {"high at the end", R"(half \ud83d)", "half " + fffd},
      {"high before text", R"(\uD83Dx)", fffd + "x"},
      {"low alone", R"(a\ude00b)", "a" + fffd + "b"},
      {"two highs, the second paired", R"(\ud83d\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {"reversed pair", R"(\ude00\ud83d)", fffd + fffd},
      {"pair kept", R"(\ud83d\ude00!)", "\xF0\x9F\x98\x80!"},
      {"escaped backslash before u is no escape", R"(\\ud83d)", "\\ud83d"},
      {"other escapes kept", R"(\u00e9\n\"\u0041)", "\xC3\xA9\n\"A"},
      {"raw text kept", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    // The lone half in `tags` follows the title in every case, so the replacement must still work
    // after whatever the title contained, such as an escaped quote.
    auto parsed = parse_page_message(call_with(R"({"title":")" + c.escaped + R"(","tags":["\ud83d"]})"));
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
    EXPECT_EQ((*parsed)["payload"]["title"], c.decoded) << c.name;
    EXPECT_EQ((*parsed)["payload"]["tags"][0], fffd) << c.name;
    EXPECT_EQ((*parsed)["cmd"], "create_note") << c.name;
  }
  // A key may hold one as well.
  auto key = parse_page_message(R"({"cmd":"x","payload":{"\udc00":1}})");
  // The key is looked up under its replaced form.
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ((*key)["payload"][fffd], 1);
}

}  // namespace
}  // namespace dorv::shell
