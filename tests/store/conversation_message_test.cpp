/*
 * Checks how a JSON value is decoded into a NewConversationMessage, with one table of accepted
 * texts and one of refused texts. Each text goes through the JSON parser first, so the decoder
 * sees the parser's view of a number: signed, unsigned or floating point. The decoder fills the
 * message it is given and returns an optional error text, where an empty optional means success.
 * Each case starts with a new message, so nothing carries over from the one before.
 */
#include "store/conversation_message.hpp"

#include <gtest/gtest.h>

namespace dorv::store {
namespace {

// An object is read by key and an array by position, in the order role, content, type, timestamp,
// tokensUsed, audioUrl, imageUrl, model. The last four are optional: in an object they may be
// missing or null, in an array they must be present but may be null. Unknown keys are skipped, and
// "Model" counts as unknown because case matters.
TEST(NewConversationMessageDecoder, AcceptsTheObjectAndArrayForms) {
  using M = NewConversationMessage;
  // Members left out at the end of the braces keep their defaults, so M{"u", "", "", 0} expects
  // the four optional ones to be empty.
  struct Case {
    const char* text;
    M expected;
  };
  // The timestamps include both ends of the 64-bit range. In the array with "img", the seventh
  // place is imageUrl, so the two nulls before it leave tokensUsed and audioUrl empty.
  const std::vector<Case> cases = {
      {R"({"role":"user","content":"hi","type":"text","timestamp":5})", M{"user", "hi", "text", 5}},
      {R"({"role":"assistant","content":"a","type":"text","timestamp":1,"tokensUsed":42,"audioUrl":"au",)"
       R"("imageUrl":"im","model":"m"})",
       M{"assistant", "a", "text", 1, 42, "au", "im", "m"}},
      {R"({"role":"u","content":"","type":"","timestamp":0,"tokensUsed":null,"audioUrl":null,"imageUrl":null,)"
       R"("model":null})",
       M{"u", "", "", 0}},
      {R"({"timestamp":-9223372036854775808,"role":" r ","content":"c","type":"t","tokensUsed":-3,"extra":[1]})",
       M{" r ", "c", "t", INT64_MIN, -3}},
      {R"({"role":"u","content":"c","type":"t","timestamp":9223372036854775807,"Model":"ignored"})",
       M{"u", "c", "t", INT64_MAX}},
      {R"(["user","hi","text",7,null,null,"img",null])", M{"user", "hi", "text", 7, std::nullopt, std::nullopt, "img"}},
      {R"(["user","hi","text",-0,1,"a","b","c"])", M{"user", "hi", "text", 0, 1, "a", "b", "c"}},
  };
  for (const auto& c : cases) {
    M decoded;
    auto refusal = decode_new_message(json::parse(c.text), decoded);
    // A value here is the error text. It is read only when the check fails, so the empty optional
    // of a success is never dereferenced.
    ASSERT_FALSE(refusal) << c.text << ": " << *refusal;
    EXPECT_EQ(decoded, c.expected) << c.text;
  }
}

// The wording is compared exactly. When several fields are missing, the first in the order role,
// content, type, timestamp is named: a text without role and content reports only `role`. An array
// of the wrong length is refused for its length, with other words when it is too long than when it
// is too short.
TEST(NewConversationMessageDecoder, RefusalsSayWhatWasFoundAndWhatWasExpected) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A timestamp must be written as an integer: 1.0 is refused although it is whole, and 1e3 is
  // reported as 1000.0. 9223372036854775808 is one more than the largest signed value, so its type
  // is right and the error speaks of an invalid value instead. Null is refused for role and
  // timestamp, though the optional fields accept it.
  const std::vector<Case> cases = {
      {R"("hello")", R"(invalid type: string "hello", expected struct NewConversationMessage)"},
      {"5", "invalid type: integer `5`, expected struct NewConversationMessage"},
      {"2.5", "invalid type: floating point `2.5`, expected struct NewConversationMessage"},
      {"null", "invalid type: null, expected struct NewConversationMessage"},
      {"true", "invalid type: boolean `true`, expected struct NewConversationMessage"},
      {"[]", "invalid length 0, expected struct NewConversationMessage with 8 elements"},
      {R"(["user","hi","text"])", "invalid length 3, expected struct NewConversationMessage with 8 elements"},
      {R"(["user","hi","text",1,null,null,null,null,null])", "invalid length 9, expected fewer elements in array"},
      {"{}", "missing field `role`"},
      {R"({"type":"t","timestamp":1})", "missing field `role`"},
      {R"({"Role":"u","content":"c","type":"t","timestamp":1})", "missing field `role`"},
      {R"({"role":"u","type":"t","timestamp":1})", "missing field `content`"},
      {R"({"role":"u","content":"c","timestamp":1})", "missing field `type`"},
      {R"({"role":"u","content":"c","type":"t"})", "missing field `timestamp`"},
      {R"({"role":"u","content":"c","type":"t","timestamp":1.0})",
       "invalid type: floating point `1.0`, expected a 64-bit signed integer for `timestamp`"},
      {R"({"role":"u","content":"c","type":"t","timestamp":1e3})",
       "invalid type: floating point `1000.0`, expected a 64-bit signed integer for `timestamp`"},
      {R"({"role":"u","content":"c","type":"t","timestamp":"5"})",
       R"(invalid type: string "5", expected a 64-bit signed integer for `timestamp`)"},
      {R"({"role":"u","content":"c","type":"t","timestamp":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected a 64-bit signed integer for `timestamp`"},
      {R"({"role":5,"content":"c","type":"t","timestamp":1})",
       "invalid type: integer `5`, expected a string for `role`"},
      {R"({"role":"u","content":{},"type":"t","timestamp":1})", "invalid type: map, expected a string for `content`"},
      {R"({"role":"u","content":"c","type":["t"],"timestamp":1})",
       "invalid type: sequence, expected a string for `type`"},
      {R"({"role":"u","content":"c","type":"t","timestamp":1,"tokensUsed":"3"})",
       R"(invalid type: string "3", expected a 64-bit signed integer for `tokensUsed`)"},
      {R"({"role":"u","content":"c","type":"t","timestamp":1,"tokensUsed":0.5})",
       "invalid type: floating point `0.5`, expected a 64-bit signed integer for `tokensUsed`"},
      {R"({"role":"u","content":"c","type":"t","timestamp":1,"audioUrl":1})",
       "invalid type: integer `1`, expected a string for `audioUrl`"},
      {R"({"role":"u","content":"c","type":"t","timestamp":1,"imageUrl":[]})",
       "invalid type: sequence, expected a string for `imageUrl`"},
      {R"({"role":"u","content":"c","type":"t","timestamp":1,"model":false})",
       "invalid type: boolean `false`, expected a string for `model`"},
      {R"([null,"hi","text",1,null,null,null,null])", "invalid type: null, expected a string for `role`"},
      {R"(["u","hi","text",null,null,null,null,null])",
       "invalid type: null, expected a 64-bit signed integer for `timestamp`"},
  };
  for (const auto& c : cases) {
    NewConversationMessage decoded;
    // An accepted text would return an empty optional, which equals no error text, so wrongly
    // accepting a case fails here too.
    EXPECT_EQ(decode_new_message(json::parse(c.text), decoded), c.error) << c.text;
  }
}

}  // namespace
}  // namespace dorv::store
