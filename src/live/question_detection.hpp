#pragma once
// Question detection of a live session: the local rules on one final transcript, the remote
// classification of the recent window, and the promotion filter. The record parts are templates
// over the session record so that they run on whatever record the session keeps, always under the
// caller's lock; nothing here holds a lock across the network.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/runtime.hpp"
#include "live/text_rules.hpp"

namespace dorv::live {

using DetectionTime = std::chrono::steady_clock::time_point;

inline constexpr const char* kQuestionPromotedEvent = "realtime:question-promoted";
inline constexpr const char* kQuestionDetectionPath = "/api/ai/openai/question-detection";
inline constexpr std::size_t kTranscriptsKept = 10;
inline constexpr std::chrono::milliseconds kRemoteLimit{900};
inline constexpr std::chrono::seconds kSpacing{8};
inline constexpr std::chrono::seconds kRepeatWindow{10};
inline constexpr std::chrono::seconds kFollowUpWindow{12};
inline constexpr std::chrono::seconds kOutstandingResponse{15};
inline constexpr std::uint32_t kDefaultAnswerTokens = 320;

extern const std::vector<std::string_view> QUESTION_WORDS;

struct Candidate {
  std::string question;
  bool continuation = false;
  bool operator==(const Candidate&) const = default;
};

struct QuestionPromoted {
  std::string question;
  double priority = 0.85;
  ordered_json to_json() const { return ordered_json{{"question", question}, {"priority", priority}}; }
};

// The local rules.
std::optional<std::string> explicit_question_candidate(std::string_view text);
std::optional<std::string> implicit_question_candidate(std::string_view text);
// Every question-word fragment of the text, sentence by sentence.
std::vector<std::string> question_word_sentence(std::string_view text);
bool is_same_question(const std::optional<std::string>& current_question, std::string_view transcript,
                      std::string_view candidate);
const std::string& longer_text(const std::string& a, const std::string& b);
bool is_long_or_compound_question(std::string_view text);
// ASCII letters compared without case, every other byte exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// What the local rules give for one trimmed transcript: a candidate with its continuation flag.
std::optional<Candidate> local_question_candidate(std::string_view trimmed,
                                                  const std::optional<std::string>& current_question);

// The remote classification.
struct ClassificationRequest {
  std::string base_url;  // the service's base URL, no trailing slash
  std::string token;
  std::string recent_transcript_text;
  std::optional<std::string> current_question;
  std::chrono::milliseconds limit = kRemoteLimit;
};
extern const std::string kClassificationSystemPrompt;
std::string classification_user_prompt(const std::optional<std::string>& current_question, std::string_view window);
// The window to classify, or nothing when it is too short (11 words or fewer).
std::optional<std::string> classification_window(std::string_view recent_transcript_text);
// Reads the service's answer body; nothing for any other shape or decision.
std::optional<Candidate> parse_classification(std::string_view body);
// Nothing on any failure, and nothing once the limit has passed.
Task<std::optional<Candidate>> classify_question_remotely(ClassificationRequest request);

// What the session copies under its lock once the transcript is recorded.
struct DetectionInput {
  std::string trimmed;
  std::string recent_transcript_text;
  std::optional<std::string> current_question;
  std::optional<std::string> auth_token;
  bool answer_in_progress = false;
};

// Records the transcript in the short history; nothing while paused (the transcript is dropped).
template <class Session>
std::optional<DetectionInput> record_final_transcript(Session& s, std::string_view trimmed) {
  if (s.is_paused) return std::nullopt;
  s.recent_transcripts.emplace_back(trimmed);
  while (s.recent_transcripts.size() > kTranscriptsKept) s.recent_transcripts.pop_front();
  std::string joined;
  for (const auto& t : s.recent_transcripts) {
    if (!joined.empty()) joined.push_back(' ');
    joined += t;
  }
  s.recent_transcript_text = joined;
  return DetectionInput{std::string(trimmed), std::move(joined), s.current_question, s.auth_token,
                        s.answer_in_progress};
}

// The promotion's decision, taken under the record's lock.
template <class Sender>
struct Promotion {
  QuestionPromoted event;
  std::optional<Sender> answer_sender;  // set when an answer is to be asked for
  std::uint32_t max_output_tokens = kDefaultAnswerTokens;
};

template <class Session>
auto decide_promotion(Session& s, const Candidate& candidate, DetectionTime now)
    -> std::optional<Promotion<typename decltype(s.ws_sender)::value_type>> {
  using Sender = typename decltype(s.ws_sender)::value_type;
  if (s.is_paused || s.answer_in_progress) return std::nullopt;
  auto since = [&](const DetectionTime& t) { return now - t; };
  if (!candidate.continuation && s.last_promotion_at && since(*s.last_promotion_at) < kSpacing) return std::nullopt;
  if (s.last_promoted_question && s.last_promotion_at) {
    auto age = since(*s.last_promotion_at);
    if (equals_ignore_ascii_case(candidate.question, *s.last_promoted_question) && age < kRepeatWindow) {
      return std::nullopt;
    }
    if (age <= kFollowUpWindow && is_long_or_compound_question(*s.last_promoted_question) &&
        candidate.question.size() <= 80 && word_count(candidate.question) <= 12) {
      return std::nullopt;
    }
  }
  std::string question = candidate.question;
  if (candidate.continuation && s.current_question) question = longer_text(*s.current_question, candidate.question);
  s.current_question = question;
  s.last_promoted_question = question;
  s.last_promotion_at = now;

  Promotion<Sender> out;
  out.event = QuestionPromoted{question, candidate.continuation ? 0.72 : 0.85};
  bool outstanding = s.response_in_flight && s.response_requested_at && since(*s.response_requested_at) < kOutstandingResponse;
  if (s.ws_sender && !outstanding) out.answer_sender = *s.ws_sender;
  out.max_output_tokens = s.max_output_tokens == 0 ? kDefaultAnswerTokens : s.max_output_tokens;
  return out;
}

template <class Session>
void mark_response_requested(Session& s, DetectionTime at) {
  s.response_in_flight = true;
  s.response_requested_at = at;
}

// What detection needs from the program.
struct DetectionHooks {
  std::function<DetectionTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(const QuestionPromoted&)> emit_promoted;
  std::function<Task<std::optional<Candidate>>(ClassificationRequest)> classify = classify_question_remotely;
  std::function<std::string()> base_url;
};

// The whole detection of one final transcript. `State` is a Guarded record; `queue_answer(sender,
// max_output_tokens)` queues the "response.create" and answers whether it went in. With a session
// number, a detection whose session was stopped or replaced while it waited does nothing more.
// Never throws.
template <class State, class QueueAnswer>
Task<void> detect_question(State& state, std::string text, DetectionHooks hooks, QueueAnswer queue_answer,
                           std::optional<std::uint64_t> session_id = std::nullopt) {
  auto current = [&](const auto& s) { return !session_id || (s.session_id == *session_id && s.is_active); };
  std::string trimmed(trim(text));
  if (trimmed.empty()) co_return;
  std::optional<DetectionInput> input;
  {
    auto lock = state.lock();
    if (!lock || !current(lock->get())) co_return;
    input = record_final_transcript(lock->get(), trimmed);
  }
  if (!input || input->answer_in_progress) co_return;

  std::optional<Candidate> candidate = local_question_candidate(input->trimmed, input->current_question);
  if (!candidate) {
    if (!input->auth_token) co_return;
    try {
      // Built outside the co_await: a temporary with a destructor there is destroyed twice by this compiler.
      ClassificationRequest request{hooks.base_url ? hooks.base_url() : std::string(), *input->auth_token,
                                    input->recent_transcript_text, input->current_question};
      auto classifying = hooks.classify(std::move(request));
      candidate = co_await std::move(classifying);
    } catch (...) {
      co_return;
    }
    if (!candidate) co_return;
  }

  using Session = std::decay_t<decltype(state.lock().value().get())>;
  using Sender = typename decltype(Session::ws_sender)::value_type;
  DetectionTime now = hooks.now();
  std::optional<Promotion<Sender>> promotion;
  {
    auto lock = state.lock();
    if (!lock || !current(lock->get())) co_return;
    promotion = decide_promotion(lock->get(), *candidate, now);
  }
  if (!promotion) co_return;
  if (hooks.emit_promoted) {
    try { hooks.emit_promoted(promotion->event); } catch (...) {}
  }
  if (!promotion->answer_sender) co_return;
  if (!queue_answer(*promotion->answer_sender, promotion->max_output_tokens)) co_return;
  auto lock = state.lock();
  if (lock && current(lock->get())) mark_response_requested(lock->get(), now);
}

}  // namespace dorv::live
