/*
 * Checks parse_accelerator against tables of texts: accepted ones with the modifier bits and key
 * they must give, rejected ones with the exact reason in the error. Every table row runs as a test
 * of its own, named from its text. A last test builds random texts and checks only what must hold
 * whether or not the parser accepts them. The accepted table and the random test also send the
 * combination through to_string and back, so the parser and the formatter have to change together.
 */
#include "platform/accelerator.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

namespace dorv::platform {
namespace {

// "Ctrl + Shift + L" -> "7_Ctrl___Shift___L": test names must be identifiers.
template <class Info>
std::string case_name(const Info& info) {
  // The index keeps names unique when texts differ only in punctuation: "Ctrl+/" and "Ctrl+=" both
  // turn into "Ctrl__". It also gives the empty text a usable name.
  std::string name = std::to_string(info.index) + "_" + info.param.text;
  // The cast matters for "é": its bytes are negative where char is signed, and isalnum is
  // undefined for such values.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

struct Valid {
  const char* text;
  // An OR of the modifier bits; 0 means the key stands alone, as in "F24".
  std::uint8_t modifiers;
  // The canonical key name, not the spelling in the text: "KeyA" is expected as "A" and "Return"
  // as "Enter".
  const char* key;
};
// Googletest finds this overload by argument-dependent lookup and shows the text of a failing row
// instead of the raw bytes of the struct.
void PrintTo(const Valid& c, std::ostream* os) { *os << c.text; }

class AcceleratorValid : public ::testing::TestWithParam<Valid> {};

TEST_P(AcceleratorValid, Parses) {
  const auto& c = GetParam();
  auto combo = parse_accelerator(c.text);
  // Stops the row here on a failure, because the lines below dereference the result.
  ASSERT_TRUE(combo) << combo.error();
  EXPECT_EQ(combo->modifiers, c.modifiers) << c.text;
  EXPECT_EQ(combo->key, c.key) << c.text;
  // The canonical text names the same combination.
  EXPECT_EQ(parse_accelerator(to_string(*combo)), combo) << to_string(*combo);
}

// CommandOrControl has to give the Control bit, while Command and Meta alone give Super. Letter
// case does not count, so "cmdorctrl+shift+l" equals the first row. The plus key is spelled
// "Plus", since the sign itself separates the parts.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceleratorValid,
    ::testing::Values(
        // The defaults of the settings.
        Valid{"CommandOrControl+Shift+L", kControl | kShift, "L"},
        Valid{"CommandOrControl+Shift+Up", kControl | kShift, "Up"},
        Valid{"CommandOrControl+Shift+Down", kControl | kShift, "Down"},
        Valid{"CommandOrControl+1", kControl, "1"},
        // What the pages' normaliser and recorder produce.
        Valid{"Alt+Control+K", kAlt | kControl, "K"},
        Valid{"Meta+Up", kSuper, "Up"},
        Valid{"Control+Shift+Slash", kControl | kShift, "Slash"},
        Valid{"Alt+Shift+Minus", kAlt | kShift, "Minus"},
        Valid{"Control+F5", kControl, "F5"},
        Valid{"Shift+Space", kShift, "Space"},
        Valid{"Control+Enter", kControl, "Enter"},
        Valid{"Control+Backspace", kControl, "Backspace"},
        Valid{"Control+Escape", kControl, "Escape"},
        Valid{"Control+Numpad5", kControl, "Numpad5"},
        Valid{"Control+BracketLeft", kControl, "BracketLeft"},
        // Web key codes and other spellings.
        Valid{"Ctrl+KeyA", kControl, "A"},
        Valid{"Ctrl+Digit7", kControl, "7"},
        Valid{"Ctrl+ArrowLeft", kControl, "Left"},
        Valid{"cmdorctrl+shift+l", kControl | kShift, "L"},
        Valid{"Command+K", kSuper, "K"},
        Valid{"Super+Option+Return", kSuper | kAlt, "Enter"},
        Valid{"Ctrl+/", kControl, "Slash"},
        Valid{"Ctrl+=", kControl, "Equal"},
        Valid{"Ctrl+Plus", kControl, "Plus"},
        Valid{"F24", 0, "F24"},
        Valid{"shift+f12", kShift, "F12"},
        // White space around the parts does not count.
        Valid{"Ctrl + Shift + L", kControl | kShift, "L"},
        Valid{"  CommandOrControl+Shift+L\t", kControl | kShift, "L"}),
    case_name<::testing::TestParamInfo<Valid>>);

struct Invalid {
  const char* text;
  // Only the part of the message after the quoted text; the test puts the fixed beginning in
  // front.
  const char* reason;
};
void PrintTo(const Invalid& c, std::ostream* os) { *os << c.text; }

class AcceleratorInvalid : public ::testing::TestWithParam<Invalid> {};

TEST_P(AcceleratorInvalid, FailsWithItsReason) {
  const auto& c = GetParam();
  auto combo = parse_accelerator(c.text);
  ASSERT_FALSE(combo) << c.text;
  // The whole message is compared, and it quotes the text untrimmed: three blanks must come back
  // as three blanks between the quotes.
  EXPECT_EQ(combo.error(), std::string("Invalid accelerator '") + c.text + "': " + c.reason);
}

// Aliases count as the same modifier, so Control with CommandOrControl is a duplicate. Function
// keys end at F24: F25 and F0 are unknown keys. An unknown word is reported as such even where a
// modifier could stand, as in "Hyper+L".
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceleratorInvalid,
    ::testing::Values(Invalid{"", "it is empty"},
                      Invalid{"   ", "it is empty"},
                      Invalid{"Ctrl+", "an empty part between '+' signs"},
                      Invalid{"+L", "an empty part between '+' signs"},
                      Invalid{"Ctrl++L", "an empty part between '+' signs"},
                      Invalid{"Ctrl+ +L", "an empty part between '+' signs"},
                      Invalid{"Ctrl+Shift", "no key after the modifiers"},
                      Invalid{"Shift", "no key after the modifiers"},
                      Invalid{"Ctrl+Ctrl+L", "the modifier Control appears twice"},
                      Invalid{"Cmd+Cmd+K", "the modifier Super appears twice"},
                      Invalid{"Control+CommandOrControl+L", "the modifier Control appears twice"},
                      Invalid{"Meta+Super+L", "the modifier Super appears twice"},
                      Invalid{"Ctrl+L+K", "more than one key ('L' must come last or be a modifier)"},
                      Invalid{"L+Ctrl", "more than one key ('L' must come last or be a modifier)"},
                      Invalid{"Ctrl+Foo", "unknown key 'Foo'"},
                      Invalid{"Hyper+L", "unknown key 'Hyper'"},
                      Invalid{"Ctrl+F25", "unknown key 'F25'"},
                      Invalid{"Ctrl+F0", "unknown key 'F0'"},
                      Invalid{"Ctrl+Sh ift+L", "unknown key 'Sh ift'"},
                      Invalid{"Ctrl+é", "unknown key 'é'"}),
    case_name<::testing::TestParamInfo<Invalid>>);

// Texts assembled from real parts, separators and stray white space: each either fails or names a
// combination whose canonical text parses back to the same combination.
TEST(AcceleratorMixed, ParsesOrFailsConsistently) {
  // The empty part, the blank, the lone plus sign, "Foo" and "é" bring in the error paths; the
  // other parts are valid words.
  const std::vector<std::string> parts{"Ctrl", "Shift", "Alt", "Super", "CommandOrControl", "Meta", "Option", "L",
                                       "1", "F5", "Up", "Slash", "KeyQ", "", " ", "+", "Foo", "é"};
  // The seed is fixed and the standard defines the numbers of mt19937, so a failing text comes
  // back on the next run.
  std::mt19937 rng(7);
  int parsed = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    int n = 1 + static_cast<int>(rng() % 4);
    for (int j = 0; j < n; ++j) {
      // About one separator in five gets blanks around it.
      if (j) text += rng() % 5 ? "+" : " + ";
      text += parts[rng() % parts.size()];
    }
    auto combo = parse_accelerator(text);
    if (!combo) {
      // Only the beginning is checked, since the reason depends on the parts drawn.
      EXPECT_TRUE(combo.error().starts_with("Invalid accelerator '" + text + "': ")) << combo.error();
      continue;
    }
    ++parsed;
    EXPECT_FALSE(combo->key.empty()) << text;
    EXPECT_EQ(parse_accelerator(to_string(*combo)), combo) << text;
  }
  // Without this bound a parser that rejects everything would pass, as the loop would then check
  // nothing but error texts.
  EXPECT_GT(parsed, 500) << "the mix must reach the valid paths too";
}

}  // namespace
}  // namespace dorv::platform
