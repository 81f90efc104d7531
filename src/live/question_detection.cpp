/*
 * Finds questions in transcript text, first with local rules and optionally by asking a remote
 * classifier. Text with a question mark goes through the explicit rules and other text through the
 * implicit ones, which need a long passage. Either path yields a candidate with a flag saying
 * whether it continues the current question. The remote path sends a window of recent transcript
 * with a fixed prompt and turns the strict JSON reply into the same kind of candidate. Failures
 * and timeouts there count as no candidate.
 */
#include "live/question_detection.hpp"

#include <boost/asio/detached.hpp>
#include <memory>
#include <unordered_set>

#include "core/time_limit.hpp"
#include "net/http_client.hpp"

namespace dorv::live {

const std::vector<std::string_view> QUESTION_WORDS = {
    "who",   "what",  "when", "where", "why",   "how",     "is",       "are",    "can",  "could",
    "would", "should", "do",  "does",  "did",   "quel",    "quelle",   "quels",  "quelles", "qui",
    "quoi",  "comment", "pourquoi", "est-ce", "peux", "puis", "dois", "faut-il"};

namespace {

// The loop runs one step past the end so that the last piece is emitted too: "a?b?" split at "?"
// gives "a", "b" and an empty piece, which callers skip. The pieces are views, so the text must
// outlive them.
std::vector<std::string_view> split_at(std::string_view text, std::string_view marks) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || marks.find(text[i]) != std::string_view::npos) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out.push_back(' ');
    out += p;
  }
  return out;
}

// Joins the half-open range from `from` up to but not including `to`, which must not exceed the
// number of words. A template because callers may hold strings or views.
template <class Words>
std::string join_words(const Words& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out.push_back(' ');
    out.append(words[i]);
  }
  return out;
}

// The whole word must equal an entry, apart from case: "What" matches, "what's" does not.
bool is_question_word(std::string_view word) {
  std::string lower = to_lower(word);
  for (auto q : QUESTION_WORDS)
    if (lower == q) return true;
  return false;
}

}  // namespace

// Takes at most one fragment per sentence, running from its first question word for up to 26
// words: "So tell me how does this work" gives "how does this work". Fragments under 3 words or
// over 220 bytes are dropped.
std::vector<std::string> question_word_sentence(std::string_view text) {
  std::vector<std::string> fragments;
  for (auto raw : split_at(text, ".!?")) {
    auto sentence = trim(raw);
    if (sentence.empty()) continue;
    auto words = split_words(sentence);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (!is_question_word(words[i])) continue;
      std::size_t n = words.size() - i;
      if (n >= 3) {
        std::string fragment = join_words(words, i, i + std::min<std::size_t>(n, 26));
        if (fragment.size() <= 220) fragments.push_back(std::move(fragment));
      }
      // Stops at the first question word even if its fragment was rejected; a later one would only
      // start a shorter tail.
      break;
    }
  }
  return fragments;
}

// Collects pieces between question marks, removes repeats and returns them as one text. For "How
// does it scale? And why?" the second piece has only 2 words, so the result is "How does it
// scale?".
std::optional<std::string> explicit_question_candidate(std::string_view text) {
  std::string collapsed = collapse_whitespace(text);
  if (word_count(collapsed) < 3) return std::nullopt;
  std::vector<std::string> pieces;
  for (auto raw : split_at(collapsed, "?")) {
    auto piece = trim(raw);
    if (piece.empty()) continue;
    auto words = word_count(piece);
    if (words >= 3 && words <= 26 && piece.size() < 221) pieces.emplace_back(piece);
  }
  // Reached when no piece has 3 to 26 words within 220 bytes, for example one 40-word run before a
  // single mark. The question-word search can still cut a usable fragment out of it.
  if (pieces.empty()) pieces = question_word_sentence(collapsed);
  if (pieces.empty()) return std::nullopt;

  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (auto& piece : pieces) {
    std::string form = normalize_words(piece);
    // Repeats are compared in normalized form and the first wording is kept. A piece with nothing
    // left after normalizing is dropped.
    if (form.empty() || !seen.insert(form).second) continue;
    if (piece.back() != '?') piece.push_back('?');
    kept.push_back(std::move(piece));
  }
  if (kept.empty()) return std::nullopt;
  std::string joined = join(kept);
  // Several questions are returned together only while they stay short. Three pieces of 15 words
  // make 45, over the limit of 38, so just the longest in bytes is returned, the earliest on a
  // tie.
  if (joined.size() <= 240 && word_count(joined) <= 38) return joined;
  const std::string* longest = &kept.front();
  for (const auto& piece : kept)
    if (piece.size() > longest->size()) longest = &piece;
  return *longest;
}

// Handles speech without a question mark. Short remarks are ignored: it takes at least 28 words
// and 180 bytes before the passage counts as a possible ask.
std::optional<std::string> implicit_question_candidate(std::string_view text) {
  std::string collapsed = collapse_whitespace(text);
  if (collapsed.empty() || collapsed.find('?') != std::string::npos) return std::nullopt;
  auto words = split_words(collapsed);
  if (words.size() < 28 || collapsed.size() < 180) return std::nullopt;
  // Keeps the last 65 words, the most recent speech: of 80 words, the first 15 are skipped.
  std::size_t from = words.size() > 65 ? words.size() - 65 : 0;
  std::string tail = join_words(words, from, words.size());
  if (char_count(tail) <= 360) return tail;
  // 357 characters plus the three dots stay within the 360 limit.
  std::string cut(trim(first_chars(tail, 357)));
  // trim() also drops leading space, of which a collapsed text has none.
  return cut + "...";
}

// Similarity is the number of shared distinct words divided by all distinct words in both texts.
// With 6 and 8 distinct words and 5 in common, that is 5 / (6 + 8 - 5), about 0.56. Without a
// current question nothing can be the same.
bool is_same_question(const std::optional<std::string>& current_question, std::string_view transcript,
                      std::string_view candidate) {
  if (!current_question) return false;
  std::string a = normalize_words(*current_question);
  std::string b = normalize_words(candidate);
  double s = 0;
  if (a.empty() || b.empty()) {
    s = 0;
  } else if (a == b) {
    s = 1;
  } else {
    // The sets hold views into a and b, which must stay unchanged while they are in use.
    std::unordered_set<std::string_view> left, right;
    for (auto w : split_words(a)) left.insert(w);
    for (auto w : split_words(b)) right.insert(w);
    std::size_t both = 0;
    for (auto w : left) both += right.count(w);
    std::size_t either = left.size() + right.size() - both;
    s = either == 0 ? 0 : static_cast<double>(both) / static_cast<double>(either);
  }
  // A transcript of 20 or more words without a question mark needs only 0.45, so the 0.56 above
  // counts as the same question there and as a new one elsewhere.
  if (word_count(transcript) > 19) {
    return s >= 0.62 || (s >= 0.45 && transcript.find('?') == std::string_view::npos);
  }
  return s >= 0.62;
}

// The first argument wins a tie. The result refers to one of the arguments, so it must not outlive
// them.
const std::string& longer_text(const std::string& a, const std::string& b) { return b.size() > a.size() ? b : a; }

bool is_long_or_compound_question(std::string_view text) {
  return text.size() >= 70 || std::count(text.begin(), text.end(), '?') >= 2;
}

// Folds only A to Z, so accented letters must match byte for byte.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<Candidate> local_question_candidate(std::string_view trimmed,
                                                  const std::optional<std::string>& current_question) {
  auto question = trimmed.find('?') != std::string_view::npos ? explicit_question_candidate(trimmed)
                                                              : implicit_question_candidate(trimmed);
  if (!question) return std::nullopt;
  // Must come before the question is moved into the candidate below.
  bool continuation = is_same_question(current_question, trimmed, *question);
  return Candidate{std::move(*question), continuation};
}

const std::string kClassificationSystemPrompt =
    "You analyze a live interview/meeting transcript.\n"
    "Decide whether the latest transcript introduces a new actionable question/task, more context for the same "
    "question, a clarification, or should be ignored.\n"
    "Handle both explicit and implicit asks.\n"
    "Do not return long transcript text as question; always return a clean standalone question when decision is "
    "not ignore.\n"
    "Prefer concise and actionable inferred questions.\n"
    "Return only strict JSON.";

// The decision names and the keys "decision" and "inferredQuestion" are the ones
// parse_classification reads; change them in both places together.
std::string classification_user_prompt(const std::optional<std::string>& current_question, std::string_view window) {
  std::string out = "Context:\n- current_question: ";
  out += current_question ? *current_question : std::string("None");
  out += "\n\nLatest transcript window:\n";
  out.append(window);
  out +=
      "\n\nReturn JSON with schema:\n{\n"
      "  \"decision\": \"new_question\" | \"same_question_more_context\" | \"clarification\" | \"ignore\",\n"
      "  \"inferredQuestion\": \"string (required unless decision=ignore)\",\n"
      "  \"reason\": \"short string\"\n}";
  return out;
}

// A window needs at least 12 words to be worth a request; a longer one is cut to its first 3,500
// characters.
std::optional<std::string> classification_window(std::string_view recent_transcript_text) {
  std::string window = collapse_whitespace(recent_transcript_text);
  if (word_count(window) <= 11) return std::nullopt;
  return std::string(first_chars(window, 3500));
}

// The reply is JSON inside JSON: the outer object's "content" is a string that is parsed again for
// the decision. Parsing is told not to throw, so malformed text at either level gives no
// candidate, like a missing or wrongly typed field.
std::optional<Candidate> parse_classification(std::string_view body) {
  auto outer = json::parse(body, nullptr, false);
  if (outer.is_discarded() || !outer.is_object()) return std::nullopt;
  auto content = outer.find("content");
  if (content == outer.end() || !content->is_string()) return std::nullopt;
  auto inner = json::parse(content->get_ref<const std::string&>(), nullptr, false);
  if (inner.is_discarded() || !inner.is_object()) return std::nullopt;
  auto decision = inner.find("decision");
  if (decision == inner.end() || !decision->is_string()) return std::nullopt;
  const auto& d = decision->get_ref<const std::string&>();
  bool continuation;
  if (d == "new_question") {
    continuation = false;
  } else if (d == "same_question_more_context" || d == "clarification") {
    continuation = true;
  } else {
    // Covers "ignore" and any decision name not listed above.
    return std::nullopt;
  }
  std::string question;
  auto inferred = inner.find("inferredQuestion");
  if (inferred != inner.end() && inferred->is_string()) question = collapse_whitespace(inferred->get_ref<const std::string&>());
  // A decision without a usable question is dropped, since there would be nothing to show or
  // answer.
  if (question.empty()) return std::nullopt;
  return Candidate{std::move(question), continuation};
}

namespace {

// The body is read only after a success status, so an error page never reaches the parser.
Task<std::optional<Candidate>> classify_attempt(net::HttpRequest request) {
  auto response = co_await net::send(std::move(request));
  if (!response || !response->success()) co_return std::nullopt;
  auto body = co_await response->read_all();
  if (!body) co_return std::nullopt;
  co_return parse_classification(*body);
}

// A failed attempt answers at once, as no candidate.
Task<std::optional<Candidate>> guarded_attempt(net::HttpRequest request) {
  try {
    co_return co_await classify_attempt(std::move(request));
  } catch (...) {
  }
  co_return std::nullopt;
}

void start_detached(asio::any_io_executor executor, Task<void> task) {
  asio::co_spawn(executor, std::move(task), asio::detached);
}

}  // namespace

// Too short a window ends this before any request is built. Otherwise one request is made, with no
// retry, and the caller waits for at most about the given limit.
Task<std::optional<Candidate>> classify_question_remotely(ClassificationRequest request) {
  auto window = classification_window(request.recent_transcript_text);
  if (!window) co_return std::nullopt;
  net::HttpRequest http;
  http.method = "POST";
  http.url = request.base_url + kQuestionDetectionPath;
  http.headers = {{"Authorization", "Bearer " + request.token}, {"Content-Type", "application/json"}};
  json body = {{"model", "gpt-4o-mini"},
               {"systemPrompt", kClassificationSystemPrompt},
               {"userPrompt", classification_user_prompt(request.current_question, *window)}};
  http.body = body.dump();
  // The abandoned request still ends by itself soon after the limit.
  http.timeout = request.limit;
  http.idle_timeout = request.limit;
  auto executor = co_await asio::this_coro::executor;
  // Lets the time limit launch the attempt as a separate task on this coroutine's executor.
  auto start = [executor](Task<void> task) { start_detached(executor, std::move(task)); };
  auto waiting = within_limit(guarded_attempt(std::move(http)), request.limit, start);
  auto answer = co_await std::move(waiting);
  // Two layers of optional: the outer one is empty when the limit passed, the inner one when the
  // attempt finished without a candidate.
  if (!answer) co_return std::nullopt;  // a late answer is dropped
  co_return std::move(*answer);
}

}  // namespace dorv::live
