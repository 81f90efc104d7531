// Window labels: the alphabet the shell accepts, since a label goes into addresses and scripts.
#include <gtest/gtest.h>

#include "shell/shell.hpp"

namespace dorv::shell {
namespace {

TEST(WindowLabel, LettersDigitsAndFourMarksOnly) {
  for (const char* label : {"main", "detached-note-3f2a-77", "a/b:c_d", "X9"})
    EXPECT_TRUE(check_window_label(label)) << label;
  for (const char* label : {"", "a b", "a'b", "a.b", "caf\xc3\xa9", "n\";x", "tab\t"}) {
    auto checked = check_window_label(label);
    ASSERT_FALSE(checked) << label;
    EXPECT_EQ(checked.error(), std::string("window label `") + label +
                                   "` is invalid: a label holds only alphanumeric characters, `-`, `/`, `:` and `_`");
  }
}

}  // namespace
}  // namespace dorv::shell
