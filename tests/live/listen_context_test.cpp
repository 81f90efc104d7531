/*
 * Pins down how a listen context becomes instruction text, a token limit and JSON, and how the
 * commands carry a changed context to a running session. The first tests call the conversion
 * functions directly on literal contexts. The later ones share a fake host, a session record and a
 * context store: a command changes the store, then the record, and a fake session collects
 * whatever was queued for the server. Reading that queue empties it, so the order of commands and
 * reads decides what each check sees.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/fake_live_host.hpp"
#include "live/instruction_texts.hpp"
#include "live/listen_context.hpp"
#include "live/realtime_protocol.hpp"
#include "live/session.hpp"

namespace dorv::live {
namespace {

using namespace texts;
using Lines = std::vector<std::string>;

std::string joined(const Lines& lines) {
  std::string out;
  // The newline goes before each entry except the first, so the result has no trailing newline; an
  // empty list gives an empty string.
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

Lines opening() { return {kOpening1, kOpening2, kOpening3, kOpening4}; }
// Lets the cases be written as opening() + Lines{...} + bullets. The left operand is taken by
// value, so appending to it leaves shared constants such as kStructuredBullets unchanged.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Lines kStructuredBullets{kFormat, kStructured1, kStructured2, kStructured3, kStructured4};
const Lines kNaturalBullets{kFormat, kNatural1, kNatural2, kNatural3, kNatural4, kNatural5};
// Eleven lines in which the language is inserted exactly as given, without mapping a code to a
// name: "fr" gives "Translate the question to fr."
Lines translation(const std::string& l) {
  return {std::string(kTranslation) + l + ".",
          kReturnFour,
          "[ORIGINAL_QUESTION]",
          kWriteQuestion,
          "[ORIGINAL_ANSWER]",
          kWriteAnswer,
          "[TRANSLATED_QUESTION]",
          std::string(kTranslateQuestion) + l + ".",
          "[TRANSLATED_ANSWER]",
          std::string(kTranslateAnswer) + l + ".",
          std::string(kAlreadyIn) + l + kStillFill + l + "."};
}

// An absent context and a present but empty one are different inputs, hence the optional. The name
// is printed on failure to tell which row of the table broke.
struct InstructionCase {
  const char* name;
  std::optional<ListenContext> context;
  std::optional<std::string> resume;
  Lines expected;
};

TEST(BuildRealtimeInstructions, GoldenTextsForEachModeAndOption) {
  // One entry that spans three lines: the completed heading, then the résumé text with its own
  // label. The text is inserted verbatim, so the label the host supplies stays in the prompt.
  const std::string resume_entry = std::string(kResumeHeading) + " \"tell me about yourself\"):\nUser's CV/resume:\nTen years of Go.";
  const std::vector<InstructionCase> cases = {
      {"no context: eleven lines", std::nullopt, std::nullopt,
       opening() + Lines{std::string(kModeGeneral) + kStructured, kSameLanguage} + kStructuredBullets},
      {"interview, natural, every option, résumé and screen",
       ListenContext{.description = "Senior backend role",
                     .language = "auto",
                     .mode = "interview",
                     .keywords = std::vector<std::string>{"Go", "", "Kafka"},
                     .response_style = "natural",
                     .vocabulary_level = "advanced",
                     .response_length = "long",
                     .screen_context = "A job offer"},
       "User's CV/resume:\nTen years of Go.",
       opening() + Lines{std::string(kModeInterview) + kNatural, kVocabAdvanced, kLengthLong,
                         "Context: Senior backend role", "Key topics: Go, , Kafka", resume_entry,
                         std::string(kScreen) + "A job offer", kSameLanguage} +
           kNaturalBullets},
      {"meeting: no style text and no format block", ListenContext{.mode = "meeting", .vocabulary_level = "simple"},
       std::nullopt, opening() + Lines{kModeMeeting, kVocabSimple, kSameLanguage}},
      {"another mode: no mode line, no format block",
       ListenContext{.mode = "Interview", .vocabulary_level = "intermediate", .response_length = "short"}, std::nullopt,
       opening() + Lines{kVocabIntermediate, kLengthShort, kSameLanguage}},
      {"translation replaces the same-language line and the format block",
       ListenContext{.language = "fr", .mode = "general", .response_length = "balanced"}, std::nullopt,
       opening() + Lines{std::string(kModeGeneral) + kStructured} + translation("fr")},
      {"\"Auto\" is a language of its own", ListenContext{.language = "Auto"}, std::nullopt,
       opening() + Lines{std::string(kModeGeneral) + kStructured} + translation("Auto")},
      {"empty texts and lists add nothing; spaces are a description",
       ListenContext{.description = "   ", .language = "", .keywords = std::vector<std::string>{},
                     .response_style = "structured", .vocabulary_level = "expert", .screen_context = ""},
       std::string(), opening() + Lines{std::string(kModeGeneral) + kStructured, "Context:    ", kSameLanguage} +
                          kStructuredBullets},
  };
  // Compares whole strings, so the order of the lines is checked along with their wording. An
  // empty keyword survives the join, which is why the full case expects "Go, , Kafka".
  for (const auto& c : cases) EXPECT_EQ(build_realtime_instructions(c.context, c.resume), joined(c.expected)) << c.name;
  // Keeps the "eleven lines" in the first case's name honest: 4 opening lines, 2 for mode and
  // language, and 5 for the format block.
  EXPECT_EQ(opening().size() + 2 + kStructuredBullets.size(), 11u);
}

// The limit depends on the response length alone: "long" gives 600, "short" 160, and everything
// else 320. Matching is case-sensitive, so "Short" falls back to 320, as does a missing context.
TEST(ListenContext, AnswerTokenLimitRule) {
  struct Case {
    std::optional<ListenContext> context;
    std::uint32_t limit;
  };
  for (auto [context, limit] : std::vector<Case>{{std::nullopt, 320},
                                                 {ListenContext{}, 320},
                                                 {ListenContext{.response_length = "balanced"}, 320},
                                                 {ListenContext{.response_length = "long"}, 600},
                                                 {ListenContext{.response_length = "short"}, 160},
                                                 {ListenContext{.response_length = "Short"}, 320}})
    EXPECT_EQ(answer_token_limit(context), limit);
}

TEST(ListenContext, JsonRoundTripKeepsTheRecordOrderAndRefusesWrongTypes) {
  // An unknown key is ignored and a null reads as an absent field, so neither makes parsing fail.
  auto parsed = listen_context_from_json(json{{"mode", "interview"}, {"keywords", {"a", "b"}}, {"unknown", 1}, {"language", nullptr}});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(dump_json(listen_context_to_json(*parsed)),
            R"({"description":null,"language":null,"mode":"interview","keywords":["a","b"],"responseStyle":null,)"
            R"("vocabularyLevel":null,"responseLength":null,"screenContext":null})");
  // Wrong types are refused rather than coerced: a number as mode, a plain string as the keyword
  // list, a number inside that list, and an array where the object belongs.
  for (const json& bad : {json{{"mode", 3}}, json{{"keywords", "a,b"}}, json{{"keywords", {1}}}, json::array()})
    EXPECT_FALSE(listen_context_from_json(bad)) << bad.dump();
}

// Presence decides, not content. The empty description replaces "d" and the empty list replaces
// {"k"}, while the absent mode leaves "interview" in place. A caller can therefore blank a field
// but cannot make it absent through a merge.
TEST(ListenContext, MergeTakesEveryPresentFieldEvenEmptyOnes) {
  ListenContext stored{.description = "d", .mode = "interview", .keywords = std::vector<std::string>{"k"}};
  ListenContext incoming{.description = "", .keywords = std::vector<std::string>{}, .screen_context = "s"};
  EXPECT_EQ(merge_listen_context(stored, incoming),
            (ListenContext{.description = "", .mode = "interview", .keywords = std::vector<std::string>{}, .screen_context = "s"}));
}

class ListenContextCommands : public ::testing::Test {
 protected:
  // Draining removes the frames, so each call returns just those queued since the previous call.
  // Tests rely on this to count the updates caused by a single command.
  std::vector<json> sent_updates(dorv::testing::FakeSession& session) {
    std::vector<json> out;
    for (auto& text : session.drain()) out.push_back(json::parse(text));
    return out;
  }
  dorv::testing::FakeLiveHost host;
  RealtimeState state;
  ListenContextStore store;
};

TEST_F(ListenContextCommands, UpdateWithoutSessionOnlyStoresAndSetsTheLimit) {
  ASSERT_TRUE(apply_listen_context(host, state, store, ListenContext{.response_length = "long"}));
  EXPECT_EQ((*state.lock())->max_output_tokens, 600u);
  EXPECT_EQ(**store.lock(), ListenContext{.response_length = "long"});
  // Instructions are built for a live session only, so without one the résumé is not even looked
  // up.
  EXPECT_EQ(host.resume_lookups(), 0);
}

TEST_F(ListenContextCommands, UpdateDuringSessionSendsTheWholeNewInstructions) {
  dorv::testing::FakeSession session(state);
  host.resume = "User's CV/resume:\nR";
  ASSERT_TRUE(set_listen_context(store, ListenContext{.description = "Role", .mode = "meeting"}));
  EXPECT_TRUE(sent_updates(session).empty());  // set alone does not tell the session

  ASSERT_TRUE(apply_listen_context(host, state, store, ListenContext{.language = "de"}));
  auto updates = sent_updates(session);
  // The incoming context holds a language alone, yet the update is built from the merge with the
  // stored description and mode. A session update replaces the instructions as a whole, so sending
  // just the changed part would lose the rest.
  ASSERT_EQ(updates.size(), 1u);
  // The language is the answers' translation target (in the instructions), not the transcription's.
  ListenContext merged{.description = "Role", .language = "de", .mode = "meeting"};
  const auto instructions = build_realtime_instructions(merged, host.resume);
  EXPECT_EQ(updates[0], build_session_update("auto", instructions));
  EXPECT_EQ(host.resume_lookups(), 1);
  // What "session.created" would send again.
  EXPECT_EQ((*state.lock())->session_instructions, instructions);

  // An empty update still re-sends the same instructions.
  ASSERT_TRUE(apply_listen_context(host, state, store, ListenContext{}));
  auto again = sent_updates(session);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], updates[0]);
}

TEST_F(ListenContextCommands, EmptyUpdateWithNothingStoredStoresAnAllAbsentContext) {
  ASSERT_TRUE(apply_listen_context(host, state, store, ListenContext{}));
  auto got = get_listen_context(store);
  ASSERT_TRUE(got);
  for (auto& [key, value] : got->items()) EXPECT_TRUE(value.is_null()) << key;
  // Distinguishes a stored context with every field absent from having no context: the result is
  // an object with all eight keys, each null.
  EXPECT_EQ(got->size(), 8u);
}

TEST_F(ListenContextCommands, PreferredLanguageAutoOrEmptyRemovesTheStoredLanguage) {
  dorv::testing::FakeSession session(state);
  ASSERT_TRUE(set_listen_context(store, ListenContext{.mode = "interview", .response_style = "natural"}));
  ASSERT_TRUE(set_preferred_language(host, state, store, "fr"));
  EXPECT_EQ((**store.lock())->language, "fr");
  for (std::string cleared : {"auto", ""}) {
    // Sets "fr" again in each round, because the first round has already removed the language and
    // the second would otherwise have nothing to clear.
    ASSERT_TRUE(set_preferred_language(host, state, store, "fr"));
    ASSERT_TRUE(set_preferred_language(host, state, store, cleared));
    auto stored = **store.lock();
    EXPECT_FALSE(stored->language) << cleared;
    EXPECT_EQ(stored->mode, "interview");
    auto updates = sent_updates(session);
    ASSERT_FALSE(updates.empty());
    // Several updates are waiting by now, the earlier ones still with "fr". Only the last one
    // reflects the clearing.
    auto last = updates.back();
    EXPECT_FALSE(last["session"]["audio"]["input"]["transcription"].contains("language"));
    EXPECT_EQ(last["session"]["instructions"], build_realtime_instructions(stored, std::nullopt));
  }
}

TEST_F(ListenContextCommands, ClosedQueueDropsTheUpdateSilently) {
  {
    dorv::testing::FakeSession session(state);
  }  // the receiver has gone
  // The record still holds a sender whose receiving end is gone. A failed send is not reported, so
  // the command succeeds.
  EXPECT_TRUE(apply_listen_context(host, state, store, ListenContext{.mode = "general"}));
}

TEST_F(ListenContextCommands, PoisonedLocksRefuseWithTheLockText) {
  try {
    auto held = state.lock();
    // Throwing while the guard is alive makes it unwind during an exception, which marks the lock
    // as poisoned. Later lock attempts then return an error instead of access.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto result = apply_listen_context(host, state, store, ListenContext{.mode = "meeting"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kPoisonedLock);
  // A failure therefore does not mean nothing changed: the new context stays stored although the
  // command reported an error.
  EXPECT_EQ((**store.lock())->mode, "meeting");  // the store took the context first

  ListenContextStore broken;
  try {
    auto held = broken.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(get_listen_context(broken).error(), kPoisonedLock);
  EXPECT_EQ(set_listen_context(broken, {}).error(), kPoisonedLock);
}

}  // namespace
}  // namespace dorv::live
