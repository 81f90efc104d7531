/*
 * Checks the append functions of json_text against dump_json, byte for byte, so the expected text
 * is computed and not spelled out, except for the booleans and null. Hand-picked strings cover
 * known edge cases, and seeded random mixtures then move such fragments across many offsets.
 * Invalid UTF-8 is compared too, so both writers have to treat broken bytes alike.
 */
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/json.hpp"

namespace dorv {
namespace {

TEST(JsonText, StringsAreWrittenAsTheSerialiserWritesThem) {
  using namespace std::string_literals;
  // The nul case needs its s suffix: built from a plain literal, the string would end at the first
  // zero byte, as "nul ".
  const std::vector<std::string> cases = {
      "",
      "plain text",
      "quote \" backslash \\ slash / end",
      "\b\f\n\r\t",
      "nul \0 one \x01 unit \x1f del \x7f"s,
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xe2\x80\xa8 line separator",
      // Invalid UTF-8: a lone byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
      "\xff",
      "ends cut \xe2\x82",
      "\xe2\x82 cut before \"text\"\n",
      "over\xc0\xafong",
      "surrogate \xed\xa0\x80 here",
      "\xf4\x90\x80\x80 too high",
      "valid \xc3\xa9 then \x80 stray",
      // Past the first eight bytes, and across the boundaries of eight-byte blocks.
      "0123456\"89abcdef\n0123456\\",
      "0123456\xc3\xa9" "abcdef0123456\xe6\x97\xa5" "bcdef\x1f",
      "01234567012345670123456\xff",
      "tttttttttttttttttttttttttttttttt\x7f~ !#[]xxxxxxxxxxxxx\x01",
  };
  for (const auto& text : cases) {
    // Starting from "[" shows that the text already in the buffer is kept.
    std::string out = "[";
    json_text::append_string(out, text);
    EXPECT_EQ(out, "[" + dump_json(ordered_json(text))) << dump_json(ordered_json(text));
  }
}

TEST(JsonText, MixedBytesAtEveryOffsetAreWrittenAsTheSerialiserWritesThem) {
  // Fragments of valid and invalid UTF-8, escapes and plain text, in seeded random order.
  const std::vector<std::string> pieces = {"a", "bcdefgh", "\"", "\\", "\x01", "\x7f", "\xc3\xa9", "\xe2\x82\xac",
                                           "\xf0\x9f\x98\x80", "\xe2\x82", "\xff", "\xc3", "\x80", " ", "\n"};
  std::mt19937 random(20);
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    // Joins 0 to 23 pieces, so empty text occurs too. Neighbours can change validity: "\xc3"
    // followed by "\x80" forms one valid character.
    for (int k = static_cast<int>(random() % 24); k > 0; --k) text += pieces[random() % pieces.size()];
    std::string out;
    json_text::append_string(out, text);
    ASSERT_EQ(out, dump_json(ordered_json(text))) << dump_json(ordered_json(text));
  }
}

TEST(JsonText, IntegersBooleansAndNull) {
  // The minimum has no positive counterpart in 64 bits, so negating it before writing digits would
  // overflow.
  for (std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1'700'000'000'000},
                             std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    std::string out;
    json_text::append_integer(out, value);
    EXPECT_EQ(out, dump_json(ordered_json(value)));
  }
  std::string out;
  json_text::append_bool(out, true);
  json_text::append_bool(out, false);
  json_text::append_null(out);
  EXPECT_EQ(out, "truefalsenull");
}

}  // namespace
}  // namespace dorv
