#include "live/question_detection.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <thread>

#include "core/guarded.hpp"
#include "peers/web_service.hpp"
#include "support/run_task.hpp"

namespace dorv::live {
namespace {

using namespace std::chrono_literals;
using dorv::testing::run_task;
using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;

// A sending end that records what was queued, and can be closed.
struct RecordingSender {
  struct Shared {
    std::vector<std::uint32_t> answers;
    bool closed = false;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

// Takes the place of the session record: detection is handed this type through `State` and finds
// the fields by name, so they must keep the names detection uses. The defaults describe session 1,
// active and not paused.
struct Record {
  bool is_paused = false;
  bool answer_in_progress = false;
  bool response_in_flight = false;
  std::optional<DetectionTime> response_requested_at;
  std::optional<DetectionTime> last_promotion_at;
  std::optional<std::string> current_question;
  std::optional<std::string> last_promoted_question;
  std::optional<std::string> auth_token;
  std::deque<std::string> recent_transcripts;
  std::string recent_transcript_text;
  std::optional<RecordingSender> ws_sender;
  std::uint32_t max_output_tokens = 0;
  std::uint64_t session_id = 1;
  bool is_active = true;
};
struct State : Guarded<Record> {};

// Both functions treat the no-break, ideographic and em spaces as white space. Normalising also
// lowers letters beyond ASCII and turns apostrophes and hyphens into word breaks, so "l'Équipe"
// becomes two words and "42nd-street" becomes "42nd street". Text made only of punctuation keeps
// its collapsed form but has an empty normalised one.
TEST(TextRules, CollapseAndNormalize) {
  struct Case {
    std::string text, collapsed, normalized;
  };
  const Case cases[] = {
      {"  What   is\tthis?\n", "What is this?", "what is this"},
      {"Ça\u00a0VA, l'Équipe\u3000?", "Ça VA, l'Équipe ?", "ça va l équipe"},
      {"ΟΔΟΣ 42nd-street", "ΟΔΟΣ 42nd-street", "οδος 42nd street"},
      {"\u2003\u2003", "", ""},
      {"..!?", "..!?", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collapse_whitespace(c.text), c.collapsed) << c.text;
    EXPECT_EQ(normalize_words(c.text), c.normalized) << c.text;
  }
}

// The result is n times the word's length plus n - 1 spaces, which is how the lengths in the tests
// below come about: 30 times "statement" is 270 + 29 = 299.
std::string words(std::size_t n, const std::string& word = "word") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
  return out;
}

// The text is cut after question marks, and pieces with too few or too many words are dropped:
// "And why?" with two words goes, "Ok ok ok?" with three stays, one with thirty goes. What remains
// is joined with spaces. Text after the last question mark counts as a piece too and gets a
// question mark added, even behind a full stop.
TEST(QuestionRules, ExplicitCandidates) {
  struct Case {
    std::string text;
    std::optional<std::string> candidate;
  };
  // The piece after "Right?" has 14 + 2 + 14 + 2 = 32 words, too many, and "Right?" itself has too
  // few. The fragment starting at "What" has only 18 words and is taken in their place.
  std::string long_tail = "Right? " + words(14, "blah") + ". What exactly " + words(14, "went") + " wrong there";
  const Case cases[] = {
      {"What is your greatest strength? And why?", "What is your greatest strength?"},
      {"What did you build? How did you test it?", "What did you build? How did you test it?"},
      {"Really? Ok?", std::nullopt},
      {"You know? I wonder how you handled the outage last year.",
       "I wonder how you handled the outage last year.?"},
      // Every piece out of bounds: the question-word fragment of the second sentence.
      {long_tail, "What exactly " + words(14, "went") + " wrong there?"},
      // Repeats by their normalised form are dropped.
      {"How do you test it? how do you TEST it ?", "How do you test it?"},
      {"Ok ok ok? " + words(30) + "?", "Ok ok ok?"},
  };
  for (const auto& c : cases) EXPECT_EQ(explicit_question_candidate(c.text), c.candidate) << c.text;
}

// The three pieces are acceptable one by one but come to about 264 bytes when joined, so a single
// piece has to be chosen.
TEST(QuestionRules, ExplicitJoinTooLongGivesLongestPiece) {
  std::string a = "Why " + words(20, "aaaa") + "?";       // 105 bytes
  std::string b = "How " + words(20, "bbbbbb") + "?";     // 145 bytes
  // The short piece stands last and the longest in the middle, so the expected result shows a
  // choice by length and not by position.
  std::string c = "Who " + words(5, "c") + "?";
  auto got = explicit_question_candidate(a + " " + b + " " + c);
  EXPECT_EQ(got, b);
}

// A fragment runs from a question word to the end of its sentence, without the closing mark and in
// its original case. The word may stand in the middle of the sentence and may be French. At least
// three words are needed, and a run of forty is cut to its first 26.
TEST(QuestionRules, QuestionWordFragments) {
  struct Case {
    std::string text;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {"So tell me. What did you do there. Nothing!", {"What did you do there"}},
      {"Well how are. I see", {}},  // two words from the question word: nothing
      {"He said what? Comment tu fais ça", {"Comment tu fais ça"}},
      {"what, is it. Why? no", {}},  // "what," has punctuation attached; "is it" is two words
      {"Okay QUEL est ton rôle ici", {"QUEL est ton rôle ici"}},
      {"so " + words(40, "why"), {words(26, "why")}},
  };
  for (const auto& c : cases) EXPECT_EQ(question_word_sentence(c.text), c.fragments) << c.text;
}

TEST(QuestionRules, ImplicitCandidates) {
  std::string thirty = words(30, "statement");  // 30 words, 299 bytes
  EXPECT_EQ(implicit_question_candidate("  " + thirty + " "), thirty);
  // 27 words of 13 letters make 377 bytes, so it is the number of words that falls short here; the
  // next line has enough words but too few bytes.
  EXPECT_EQ(implicit_question_candidate(words(27, "statementlong")), std::nullopt);
  EXPECT_EQ(implicit_question_candidate(words(36, "abcd")), std::nullopt);  // 179 bytes
  EXPECT_EQ(implicit_question_candidate(words(29, "abcdef")), words(29, "abcdef"));  // 202 bytes
  // A question mark anywhere leaves the text to the explicit rule, so the same thirty words that
  // passed above are now refused.
  EXPECT_EQ(implicit_question_candidate(thirty + "?"), std::nullopt);
  // The last 65 words only.
  auto many = implicit_question_candidate("first " + words(65, "yes"));
  // The window is taken from the end, so "first" is lost and the most recent words stay.
  EXPECT_EQ(many, words(65, "yes"));
  // 400 characters (multi-byte ones) cut to 357 characters plus "...".
  std::string text = words(40, "ééééééééé");                  // 40 words of 9 characters: 399 characters
  // The letters take two bytes each, so a cut counted in bytes would keep about half as much text
  // and could split a letter.
  auto cut = implicit_question_candidate(text);
  ASSERT_TRUE(cut);
  EXPECT_EQ(char_count(*cut), 360u);
  EXPECT_EQ(cut->substr(cut->size() - 3), "...");
  EXPECT_EQ(std::string(first_chars(*cut, 357)), std::string(first_chars(text, 357)));
  // A cut that ends on a space has the space removed before the dots.
  std::string spaced = words(60, "abcdef");  // the 357th character is a space
  auto trimmed = implicit_question_candidate(spaced);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(*trimmed, words(51, "abcdef") + "...");
}

// Likeness is the number of shared words over the number of distinct words in both texts, after
// normalising. "a b c d" and "a b c x" share 3 of 5, or 0.6, which is not enough in general; 6 of
// 7 is. Without a current question, or with empty normalised forms, nothing counts as the same.
TEST(QuestionRules, SameQuestion) {
  struct Case {
    std::optional<std::string> current;
    std::string transcript, candidate;
    bool same;
  };
  // A long transcript without a question mark lowers the bar, so 0.6 is taken as more talk about
  // the same question. Adding a question mark brings the stricter bar back.
  std::string long_plain = words(20, "talk");
  const Case cases[] = {
      {std::nullopt, "What is it?", "What is it?", false},
      {"What is your experience with Kubernetes?", "What is your experience with Kubernetes clusters?",
       "What is your experience with Kubernetes clusters?", true},  // 6/7
      {"what is it", "WHAT IS IT?", "WHAT IS IT?", true},
      {"a b c d e", "a b c x y", "a b c x y", false},     // 3/7 short transcript
      {"a b c d", "a b c x", "a b c x", false},           // 3/5 = 0.6, short transcript
      {"a b c d", long_plain, "a b c x", true},           // 0.6, long, no '?'
      {"a b c d", long_plain + "?", "a b c x", false},    // 0.6, long, with '?'
      {"?!", "x", "?!", false},                           // empty forms
  };
  for (const auto& c : cases) EXPECT_EQ(is_same_question(c.current, c.transcript, c.candidate), c.same) << c.candidate;
}

// The promotion filter, on a clock the test moves.
struct PromotionFixture : ::testing::Test {
  // Must stay declared before `now`, which is initialised from it; members are set up in the order
  // of their declaration.
  DetectionTime t0 = DetectionTime{} + 1000s;
  State state;
  std::vector<QuestionPromoted> events;
  std::vector<std::uint32_t> queued;
  DetectionTime now = t0;
  bool queue_open = true;

  PromotionFixture() {
    // Detection needs a sending end in the record before it can ask for an answer; one test takes
    // it away again.
    auto lock = state.lock();
    (*lock)->ws_sender = RecordingSender{};
  }

  // The classifier finds nothing here, so whatever gets promoted comes from the text rules alone.
  // No session number is passed, unlike in the tests at the end of this group. The task has run to
  // its end when this returns, so events and record can be checked at once.
  void detect(const std::string& text) {
    DetectionHooks hooks;
    hooks.now = [this] { return now; };
    hooks.emit_promoted = [this](const QuestionPromoted& e) { events.push_back(e); };
    hooks.classify = [](ClassificationRequest) -> Task<std::optional<Candidate>> { co_return std::nullopt; };
    auto queue = [this](const RecordingSender&, std::uint32_t n) {
      // False tells detection that the request did not go out, and nothing is noted in `queued`.
      if (!queue_open) return false;
      queued.push_back(n);
      return true;
    };
    run_task(detect_question(state, text, hooks, queue));
  }
  // The lock is gone by the time the caller uses the reference. That works because a test touches
  // the record only between detections, or from a hook while detection is waiting for it.
  Record& record() { return state.lock().value().get(); }
};

TEST_F(PromotionFixture, FiltersOverTime) {
  struct Step {
    // Counted from the start of the scenario and not from the step before.
    std::chrono::milliseconds at;
    std::string text;
    std::optional<std::string> promoted;  // nothing: dropped
    double priority = 0.85;
  };
  std::string long_q = "Could you walk me through the whole architecture of the payment system you built?";  // 82 bytes
  // Waiting times are counted from the last promotion, not from the last attempt: the question
  // dropped at 5 s passes at 8 s, only 3 s later. A repeat has to wait longer, until 10 s, and
  // then keeps the wording on record at the lower priority 0.72. A short follow-up to a long
  // question is held back longer still. A continuation that adds words passes after 1 s and
  // replaces the wording.
  const std::vector<std::pair<std::string, std::vector<Step>>> scenarios = {
      {"spacing", {{0ms, "What is your name?", "What is your name?"},
                   {5000ms, "Where do you live now?", std::nullopt},
                   {8000ms, "Where do you live now?", "Where do you live now?"}}},
      {"repeat", {{0ms, "What is your name?", "What is your name?"},
                  {9000ms, "WHAT is YOUR name?", std::nullopt},
                  {10000ms, "WHAT is YOUR name?", "What is your name?", 0.72}}},
      {"follow-up", {{0ms, long_q, long_q},
                     {11000ms, "And the database then?", std::nullopt},
                     {13000ms, "And the database then?", "And the database then?"}}},
      {"continuation merges", {{0ms, "What is your experience with Kubernetes?", "What is your experience with Kubernetes?"},
                               {1000ms, "What is your experience with Kubernetes clusters?",
                                "What is your experience with Kubernetes clusters?", 0.72}}},
  };
  for (const auto& [name, steps] : scenarios) {
    SCOPED_TRACE(name);
    {
      // A fresh record keeps the promotion times of one scenario from holding back the next. The
      // inner block gives the lock back before detection asks for it.
      auto lock = state.lock();
      Record fresh;
      fresh.ws_sender = RecordingSender{};
      **lock = fresh;
    }
    events.clear();
    for (const auto& step : steps) {
      now = t0 + step.at;
      // Taken before the call, so that a step expecting nothing can tell a dropped question from
      // an earlier promotion.
      auto before = events.size();
      detect(step.text);
      if (step.promoted) {
        ASSERT_EQ(events.size(), before + 1) << step.text;
        EXPECT_EQ(events.back().question, *step.promoted);
        EXPECT_EQ(events.back().priority, step.priority);
        // The record has to hold the emitted wording, since the next step is compared with it.
        EXPECT_EQ(record().current_question, step.promoted);
        EXPECT_EQ(record().last_promotion_at, now);
      } else {
        EXPECT_EQ(events.size(), before) << step.text;
      }
    }
  }
}

// Promoting a question and asking for its answer are separate decisions. While a response is
// outstanding, a new question is still announced but no second request is queued, until the first
// has been out for so long that it no longer counts.
TEST_F(PromotionFixture, AnswerRequestRule) {
  // No configured limit: the request then falls back to 320 tokens, while the 600 set below is
  // passed on as it is.
  record().max_output_tokens = 0;
  detect("What is your name?");
  EXPECT_EQ(queued, std::vector<std::uint32_t>{320});
  EXPECT_TRUE(record().response_in_flight);
  EXPECT_EQ(record().response_requested_at, t0);

  record().max_output_tokens = 600;
  now = t0 + 9s;  // response still outstanding (9 s)
  detect("Where did you study before?");
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(queued.size(), 1u);
  // The time of the first request must survive the second promotion. Were it moved to 9 s, the
  // wait at 18 s would again be only 9 s and the third question would get no answer.
  EXPECT_EQ(record().response_requested_at, t0);

  now = t0 + 18s;  // outstanding for 18 s: asked again
  detect("Why did you leave your last job?");
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(queued, (std::vector<std::uint32_t>{320, 600}));
  EXPECT_EQ(record().response_requested_at, now);
}

// The event is out already when the queue refuses. Marking a response as in flight all the same
// would hold back the answers to later questions, waiting for one that was never requested.
TEST_F(PromotionFixture, ClosedQueueLeavesRecordUnmarked) {
  queue_open = false;
  detect("What is your name?");
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(record().response_in_flight);
  EXPECT_FALSE(record().response_requested_at);
}

// A paused session does not even keep the transcript. One that is answering keeps it, so that
// later detection has the context, but promotes nothing and sets no current question.
TEST_F(PromotionFixture, PausedAndAnsweringAndNoSender) {
  record().is_paused = true;
  detect("What is your name?");
  EXPECT_TRUE(record().recent_transcripts.empty());
  EXPECT_TRUE(events.empty());

  record().is_paused = false;
  record().answer_in_progress = true;
  detect("What is your name?");
  EXPECT_EQ(record().recent_transcripts, std::deque<std::string>{"What is your name?"});
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(record().current_question);

  record().answer_in_progress = false;
  record().ws_sender.reset();
  // The surrounding spaces are gone in the history below, where the two transcripts are joined by
  // a single space. The one spoken during the pause does not appear.
  detect("  How old are you?  ");
  EXPECT_EQ(events.size(), 1u);  // the event goes out without an answer
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(record().recent_transcript_text, "What is your name? How old are you?");
}

TEST_F(PromotionFixture, HistoryKeepsTenAndEmptyTextIsIgnored) {
  for (int i = 0; i < 12; ++i) detect("line " + std::to_string(i));
  detect("   ");
  ASSERT_EQ(record().recent_transcripts.size(), 10u);
  EXPECT_EQ(record().recent_transcripts.front(), "line 2");
  EXPECT_EQ(record().recent_transcript_text.substr(0, 13), "line 2 line 3");
}

TEST_F(PromotionFixture, ReplacedSessionIsNotPromotedInto) {
  DetectionHooks hooks;
  hooks.now = [this] { return now; };
  hooks.emit_promoted = [this](const QuestionPromoted& e) { events.push_back(e); };
  // The session is replaced while the classification waits.
  hooks.classify = [this](ClassificationRequest) -> Task<std::optional<Candidate>> {
    record().session_id = 2;
    co_return Candidate{"What is new here?", false};
  };
  record().auth_token = "t";
  auto queue = [](const RecordingSender&, std::uint32_t) { return true; };
  // The text has neither a question mark nor a question word, so a question could come only from
  // the classifier. The last argument is the number of the session the transcript belongs to.
  run_task(detect_question(state, "no question in this line", hooks, queue, std::uint64_t{1}));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(record().current_question);
}

TEST_F(PromotionFixture, AStoppedSessionIsNeitherRecordedNorPromotedInto) {
  DetectionHooks hooks;
  hooks.now = [this] { return now; };
  hooks.emit_promoted = [this](const QuestionPromoted& e) { events.push_back(e); };
  auto queue = [this](const RecordingSender&, std::uint32_t n) {
    queued.push_back(n);
    return true;
  };
  // A transcript that reaches detection after the stop.
  record().is_active = false;
  run_task(detect_question(state, "What is your greatest strength?", hooks, queue, std::uint64_t{1}));
  EXPECT_TRUE(record().recent_transcripts.empty());

  // A stop while the classification waits (the stop keeps the session's number).
  record().is_active = true;
  record().auth_token = "t";
  hooks.classify = [this](ClassificationRequest) -> Task<std::optional<Candidate>> {
    // The stop comes while detection waits, after its first look at the flag, so the flag has to
    // be read again before promoting.
    record().is_active = false;
    record().recent_transcripts.clear();
    co_return Candidate{"What is new here?", false};
  };
  run_task(detect_question(state, "no question in this line", hooks, queue, std::uint64_t{1}));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(queued.empty());
  // A stopped session must keep no trace of the late question, or its marks would still be in the
  // record when it is next used.
  EXPECT_FALSE(record().current_question || record().last_promotion_at || record().response_in_flight);
}

// The classification against the stand-in service.
struct ClassificationFixture : ::testing::Test {
  WebServiceStandIn service;
  // Fifteen words, enough to be sent; the eleven used in the bounds test are not.
  std::string window = "so we talked about the migration and the team and then the deadline moved again";

  // An empty text means the default window, so an empty window cannot be tested through this
  // helper.
  std::optional<Candidate> classify(std::optional<std::string> current = std::nullopt, std::string text = {}) {
    ClassificationRequest request{service.base_url(), "tok-1", text.empty() ? window : text, std::move(current)};
    return run_task(classify_question_remotely(request));
  }
  void answer(Reply reply) { service.route("POST", kQuestionDetectionPath, std::move(reply)); }
  // The decision is JSON written into a string inside the outer JSON, so the classifier has to
  // parse twice. That is why a content object in place of a string is among the refused replies.
  static Reply decision(const json& inner) { return Reply::json_reply(200, {{"content", inner.dump()}}); }
  void use_default_route() { service.route("POST", kQuestionDetectionPath, Reply::classification("clarification", "Which one?")); }
};

// The flag in the candidate says whether the question carries on the current one: false for a new
// question, true for more context and for a clarification. Decisions outside the known ones give
// nothing, and so does a blank question. The white space in the question is collapsed.
TEST_F(ClassificationFixture, Answers) {
  struct Case {
    std::string name;
    Reply reply;
    std::optional<Candidate> expected;
  };
  const std::vector<Case> cases = {
      {"new", decision({{"decision", "new_question"}, {"inferredQuestion", "  How did the  deadline move? "}, {"reason", "x"}}),
       Candidate{"How did the deadline move?", false}},
      {"more context", decision({{"decision", "same_question_more_context"}, {"inferredQuestion", "Why?"}}),
       Candidate{"Why?", true}},
      {"clarification", decision({{"decision", "clarification"}, {"inferredQuestion", "Which team?"}}),
       Candidate{"Which team?", true}},
      {"ignore", decision({{"decision", "ignore"}, {"inferredQuestion", "Which team?"}}), std::nullopt},
      {"unknown decision", decision({{"decision", "maybe"}, {"inferredQuestion", "Which team?"}}), std::nullopt},
      {"empty question", decision({{"decision", "new_question"}, {"inferredQuestion", "   "}}), std::nullopt},
      {"question not a string", decision({{"decision", "new_question"}, {"inferredQuestion", 3}}), std::nullopt},
      {"decision not a string", decision({{"decision", true}, {"inferredQuestion", "Which?"}}), std::nullopt},
      {"content not json", Reply::json_reply(200, {{"content", "yes it is"}}), std::nullopt},
      {"content not a string", Reply::json_reply(200, {{"content", {{"decision", "new_question"}}}}), std::nullopt},
      {"body garbage", Reply::text(200, "<html>oops"), std::nullopt},
      {"body an array", Reply::json_reply(200, json::array({1, 2})), std::nullopt},
      {"status 500", Reply::json_reply(500, {{"content", json{{"decision", "new_question"}, {"inferredQuestion", "Q?"}}.dump()}}),
       std::nullopt},
      {"status 401", Reply::json_reply(401, {{"error", "UNAUTHORIZED"}}), std::nullopt},
      {"status 302 without location", Reply::text(302, ""), std::nullopt},
  };
  for (const auto& c : cases) {
    // Sets the reply anew for the same path, so the request that follows gets this case's answer.
    // The reply with status 500 has a perfectly usable body, which shows that the status alone is
    // enough to refuse it.
    answer(c.reply);
    EXPECT_EQ(classify(), c.expected) << c.name;
  }
}

TEST_F(ClassificationFixture, RequestShape) {
  answer(decision({{"decision", "ignore"}}));
  classify(std::string("What is the plan?"));
  auto got = service.received(kQuestionDetectionPath);
  ASSERT_EQ(got.size(), 1u);
  const auto& r = got[0];
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header_count("X-App-Client"), 0u);
  auto body = r.json_body();
  EXPECT_EQ(body["model"], "gpt-4o-mini");
  // Pins the length of the system prompt, so a change to its text has to be made here as well.
  EXPECT_EQ(body["systemPrompt"].get<std::string>().size(), 437u);
  // The whole prompt is compared, line breaks included, since its schema names the very fields and
  // decisions that the reply is read by.
  EXPECT_EQ(body["userPrompt"],
            "Context:\n- current_question: What is the plan?\n\nLatest transcript window:\n" + window +
                "\n\nReturn JSON with schema:\n{\n"
                "  \"decision\": \"new_question\" | \"same_question_more_context\" | \"clarification\" | \"ignore\",\n"
                "  \"inferredQuestion\": \"string (required unless decision=ignore)\",\n"
                "  \"reason\": \"short string\"\n}");
  // With no current question the line stays in the prompt and says None, so the layout is the same
  // in both cases.
  classify(std::nullopt);
  EXPECT_NE(service.received(kQuestionDetectionPath).back().json_body()["userPrompt"].get<std::string>().find(
                "- current_question: None\n"),
            std::string::npos);
}

TEST_F(ClassificationFixture, WindowBounds) {
  answer(decision({{"decision", "ignore"}}));
  EXPECT_EQ(classify(std::nullopt, words(11, "short")), std::nullopt);
  // The short window is turned away before any request is made, so it costs no call to the
  // service.
  EXPECT_TRUE(service.received(kQuestionDetectionPath).empty());

  // The first 3,500 characters of the window go out, counted in characters.
  std::string big = words(1000, "été");  // 3,999 characters
  classify(std::nullopt, big);
  auto prompt = service.received(kQuestionDetectionPath).back().json_body()["userPrompt"].get<std::string>();
  // Matching the text on both sides of the window shows that nothing more of it went out.
  EXPECT_NE(prompt.find("window:\n" + std::string(first_chars(big, 3500)) + "\n\nReturn"), std::string::npos);
}

TEST_F(ClassificationFixture, SlowAnswerIsDropped) {
  // A complete and valid answer, so only the delay can be the reason for getting nothing back.
  std::string body = json{{"content", json{{"decision", "new_question"}, {"inferredQuestion", "Late?"}}.dump()}}.dump();
  service.route("POST", kQuestionDetectionPath, [body](const dorv::testing::ReceivedRequest&) {
    std::this_thread::sleep_for(1200ms);
    return Reply::text(200, body);
  });
  EXPECT_EQ(classify(), std::nullopt);
  // A body that trickles in past the limit counts as slow too.
  Reply trickle = Reply::text(200, "");
  // The first five bytes do not wait for the rest, so a limit that ended with the start of the
  // reply would let this one through. It has to cover the whole body.
  trickle.pieces = {body.substr(0, 5), body.substr(5)};
  trickle.piece_delay = 1200ms;
  answer(trickle);
  EXPECT_EQ(classify(), std::nullopt);
  // And one within the limit is taken.
  answer(decision({{"decision", "new_question"}, {"inferredQuestion", "Soon?"}}));
  EXPECT_EQ(classify(), (Candidate{"Soon?", false}));
}

// Checks the reply helper itself, so that tests which rely on it elsewhere get a form the
// classifier accepts.
TEST_F(ClassificationFixture, StandInClassification) {
  use_default_route();
  EXPECT_EQ(classify(), (Candidate{"Which one?", true}));
}

// Nothing is expected to listen on this port, so the connection fails. The failure must come back
// as no candidate and not as an exception.
TEST_F(ClassificationFixture, NoServerAnswersNothing) {
  ClassificationRequest request{"http://127.0.0.1:1", "t", window, std::nullopt};
  EXPECT_EQ(run_task(classify_question_remotely(request)), std::nullopt);
}

}  // namespace
}  // namespace dorv::live
