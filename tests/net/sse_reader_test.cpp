/*
 * Tests the line reader that turns a server-sent event stream into payloads. A table fixes the
 * rules for single lines by feeding each stream whole; the later tests feed the same bytes in many
 * different pieces and demand identical results, since the network may cut a stream anywhere, even
 * inside a character. The shared helper collects payloads, the end flag and the count of unhandled
 * bytes into one comparable value.
 */
#include "net/sse_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace dorv::net {
namespace {

struct Events {
  std::vector<std::string> payloads;
  bool ended = false;
  std::size_t pending = 0;
  bool operator==(const Events&) const = default;
};

// GoogleTest finds this overload by its namespace and uses it to print both sides when a
// comparison fails.
void PrintTo(const Events& e, std::ostream* os) {
  *os << "{ended=" << e.ended << " pending=" << e.pending << " payloads=" << ::testing::PrintToString(e.payloads) << "}";
}

// The piece size must be at least 1, since it is also the loop's step. The last piece may be
// shorter, as substr stops at the end of the stream.
Events feed_in_pieces(std::string_view stream, std::size_t piece_size) {
  SseLineReader reader;
  Events out;
  // Each payload is copied into a string, so nothing here depends on how long the reader's view
  // stays valid.
  auto collect = [&](std::string_view p) { out.payloads.emplace_back(p); };
  for (std::size_t i = 0; i < stream.size(); i += piece_size) reader.feed(stream.substr(i, piece_size), collect);
  out.ended = reader.ended();
  out.pending = reader.pending();
  return out;
}

struct LineCase {
  std::string name;
  std::string stream;
  std::vector<std::string> payloads;
  bool ended = false;
};

class SseLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SseLines, FollowTheLineRules) {
  const auto& c = GetParam();
  // One more than the length feeds everything in a single piece and keeps the step above zero for
  // the empty stream.
  auto got = feed_in_pieces(c.stream, c.stream.size() + 1);
  EXPECT_EQ(got.payloads, c.payloads);
  EXPECT_EQ(got.ended, c.ended);
}

// A line is trimmed first and then has to start with "data: " including the blank. So "data: "
// alone is trimmed to "data:" and yields nothing, while "data:  x" loses one blank and yields "
// x". Bytes that are not valid UTF-8 come out as the replacement character.
INSTANTIATE_TEST_SUITE_P(
    Table, SseLines,
    ::testing::Values(
        LineCase{"DataLine", "data: {\"a\":1}\n", {"{\"a\":1}"}},
        LineCase{"CarriageReturnBeforeLineFeed", "data: x\r\n", {"x"}},
        LineCase{"WhiteSpaceAroundTheLine", " \t data: x  \n", {"x"}},
        LineCase{"UnicodeWhiteSpaceTrimmed", "\xc2\xa0" "data: nbsp\xe3\x80\x80\xe2\x80\xa8\n", {"nbsp"}},
        LineCase{"NoBlankAfterColon", "data:x\n", {}},
        LineCase{"BareDataField", "data: \n", {}},
        LineCase{"ShortLine", "data\n", {}},
        LineCase{"SecondBlankKept", "data:  x\n", {" x"}},
        LineCase{"UpperCaseField", "Data: x\n", {}},
        LineCase{"OtherFieldsAndComments", "event: message\nid: 7\nretry: 10\n: keep-alive\ndata: y\n", {"y"}},
        LineCase{"BlankLinesBetweenEvents", "data: a\n\n\ndata: b\n\n", {"a", "b"}},
        LineCase{"EndMarkStopsAtOnce", "data: a\ndata: [DONE]\ndata: after\n", {"a"}, true},
        LineCase{"EndMarkTrimmed", "data: [DONE] \r\n", {}, true},
        LineCase{"EndMarkWithoutBlankIsNotTheEnd", "data:[DONE]\ndata: z\n", {"z"}},
        LineCase{"EndMarkWithMoreIsAPayload", "data: [DONE]x\n", {"[DONE]x"}},
        LineCase{"LastLineWithoutLineFeedIsNotHandled", "data: a\ndata: last", {"a"}},
        LineCase{"InvalidUtf8Replaced", "data: caf\xc3\n", {"caf\xef\xbf\xbd"}},
        LineCase{"LoneContinuationByteReplaced", "data: \x80x\n", {"\xef\xbf\xbdx"}},
        LineCase{"PayloadIsNotParsedHere", "data: not json\n", {"not json"}},
        LineCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(SseReader, EveryPieceSizeGivesTheSameEvents) {
  const std::string stream =
      "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}}]}\r\n\r\n"
      ": comment\nevent: x\n"
      "data: {\"usage\":{\"total_tokens\":3}}\n"
      "  data: \xe6\x97\xa5\xe6\x9c\xac\n"
      "data:[DONE]\n"
      "data: bad \xff byte\n"
      "data: [DONE]\n"
      "data: never\n";
  const Events whole = feed_in_pieces(stream, stream.size());
  ASSERT_TRUE(whole.ended);
  // The four are the choices, the usage, the indented line and the one with the bad byte.
  // "data:[DONE]" lacks the blank, so it neither ends the stream nor counts as a payload.
  ASSERT_EQ(whole.payloads.size(), 4u);
  EXPECT_EQ(whole.payloads[3], "bad \xef\xbf\xbd byte");
  // Small sizes cut inside the multi-byte characters, the CR LF pairs and the end mark.
  for (std::size_t size = 1; size <= stream.size(); ++size) EXPECT_EQ(feed_in_pieces(stream, size), whole) << "piece size " << size;
}

TEST(SseReader, RandomCutsGiveTheSameEvents) {
  std::string stream;
  for (int i = 0; i < 200; ++i) stream += "data: {\"n\":" + std::to_string(i) + ",\"t\":\"\xc3\xa9\xe2\x82\xac\"}\n\n";
  const Events whole = feed_in_pieces(stream, stream.size());
  // A fixed seed, so that a failing round can be repeated.
  std::mt19937 rng(42);
  for (int round = 0; round < 50; ++round) {
    SseLineReader reader;
    Events got;
    auto collect = [&](std::string_view p) { got.payloads.emplace_back(p); };
    for (std::size_t i = 0; i < stream.size();) {
      // Zero is possible, so empty pieces are fed too. The step may carry i past the end, but the
      // loop condition keeps substr within range.
      std::size_t n = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
      reader.feed(std::string_view(stream).substr(i, n), collect);
      i += n;
    }
    got.ended = reader.ended();
    got.pending = reader.pending();
    ASSERT_EQ(got, whole) << "round " << round;
  }
}

TEST(SseReader, PiecesAfterTheEndAreIgnored) {
  SseLineReader reader;
  std::vector<std::string> got;
  auto collect = [&](std::string_view p) { got.emplace_back(p); };
  EXPECT_FALSE(reader.feed("data: 1\ndata: [DO", collect));
  // The end mark is put together from two pieces. The line after it arrives in the same piece and
  // is thrown away, which is why nothing is pending below.
  EXPECT_TRUE(reader.feed("NE]\ndata: 2\n", collect));
  EXPECT_TRUE(reader.feed("data: 3\n", collect));
  EXPECT_EQ(got, std::vector<std::string>{"1"});
  EXPECT_EQ(reader.pending(), 0u);
}

}  // namespace
}  // namespace dorv::net
