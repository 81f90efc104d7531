/*
 * Turns server text frames into page events and changes to the shared session record, and builds
 * the messages the client sends. handle_server_text parses a frame and picks a handler by its
 * type, and the handlers check under the record's lock that their session still owns the record
 * before they write to it. Text deltas gather in the record until response.done closes the answer,
 * stores its timing and passes the token total to the host. Completed transcripts are cleaned of
 * doubled speech, emitted and then handed to the detector.
 */
#include "live/realtime_protocol.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace dorv::live {
namespace {

constexpr const char* kTarget = "app_lib::realtime";

// Code points of the text (invalid bytes count as U+FFFD).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  // One code point takes at least one byte, so the byte count is an upper bound. The loop has no
  // increment because next_code_point moves i itself.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(utf8::next_code_point(text, i));
  return out;
}

// Joins the half-open range from..to with single spaces; an empty range gives an empty string.
std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += parts[i];
  }
  return out;
}

// Callers pass the record while they still hold its lock, so this emit runs under that lock.
void emit_debug_metrics(LiveHost& host, const RealtimeSession& s) { host.emit("realtime:debug-metrics", debug_metrics(s)); }

// The record, when this session still runs in it; nullopt for a poisoned lock, a stop or a newer session.
std::optional<Guarded<RealtimeSession>::Lock> own_record(ReaderSession& session) {
  auto lock = session.state.lock();
  if (!lock) return std::nullopt;
  if (!owns_record(**lock, session.session_id)) return std::nullopt;
  // The lock moves to the caller and the record stays locked while the result lives. Calling
  // own_record, is_over or is_replaced in that time would lock it a second time.
  return std::move(*lock);
}

// The session was stopped or replaced: its answer events no longer reach the pages. A poisoned
// lock is neither (the events that do not need the record still go out).
bool is_over(ReaderSession& session) {
  auto lock = session.state.lock();
  return lock && !owns_record(**lock, session.session_id);
}

// A newer session has the record: even the transcript events belong to it now.
bool is_replaced(ReaderSession& session) {
  auto lock = session.state.lock();
  return lock && (*lock)->session_id != session.session_id;
}

std::string question_label(const RealtimeSession& s) { return s.current_question.value_or("Realtime question"); }

void on_error(ReaderSession& session, const json& event) {
  if (auto record = own_record(session)) {
    auto& s = **record;
    // Ends the answer state by hand, since a failed response may bring no further deltas.
    // decide_promotion refuses each question while answer_in_progress is set and withholds the
    // answer request while a recent response is in flight, so stale flags would hold back later
    // questions.
    s.response_requested_at.reset();
    s.answer_in_progress = false;
    s.response_in_flight = false;
    s.answer_text.clear();
  } else if (is_over(session)) {
    // own_record is also empty for a poisoned lock; is_over tells the cases apart, and with a
    // poisoned lock the error below still goes out.
    return;
  }
  // Points into event, which outlives its use here. A missing or non-string error.message leaves
  // it null and the fixed text is sent instead.
  const json* message = nullptr;
  if (auto it = event.find("error"); it != event.end() && it->is_object())
    if (auto m = it->find("message"); m != it->end() && m->is_string()) message = &*m;
  std::string text = message ? message->get<std::string>() : "Realtime API error";
  log::error(kTarget, "[realtime] erreur API: {}", text);
  session.host.emit("realtime:answer-error", text);
}

void on_session_created(ReaderSession& session) {
  auto record = own_record(session);
  if (!record) return;
  // The sender and the instructions are read under one lock, so both belong to this session. The
  // sender may already be gone, because end_realtime_session resets it.
  if (auto& sender = (**record).ws_sender)
    // A closed queue: the socket is going, and the session with it.
    (void)sender->send(OutgoingMessage::text_frame(session_update_text((**record).session_instructions)));
}

void on_text_delta(ReaderSession& session, const json& event) {
  auto delta = event.find("delta");
  if (delta == event.end() || !delta->is_string()) return;
  if (is_over(session)) return;
  const auto& text = delta->get_ref<const std::string&>();
  // Goes out before the record is needed, so a poisoned lock stops the events below but not this
  // one.
  session.host.emit("realtime:response-delta", text);
  // is_over released its lock on return, so a stop may have come in between; ownership is checked
  // again before the record is written.
  auto record = own_record(session);
  if (!record) return;
  auto& s = **record;
  auto label = question_label(s);
  // The first delta of an answer opens it, and later ones skip this block. With the request at
  // 1000 ms and this delta at 1420 ms, first_token_ms becomes 420; without a request time it stays
  // empty.
  if (!s.answer_in_progress) {
    s.answer_in_progress = true;
    s.answer_text.clear();
    s.first_token_ms = elapsed_ms(s.response_requested_at);
    s.metrics_updated_at = now_unix_ms();
    ordered_json start = ordered_json::object();
    start["question"] = label;
    session.host.emit("realtime:answer-start", start);
    emit_debug_metrics(session.host, s);
  }
  // Each chunk carries the whole answer so far: the deltas "Hel" and "lo" give "Hel" and then
  // "Hello".
  s.answer_text += text;
  ordered_json chunk = ordered_json::object();
  chunk["accumulated"] = s.answer_text;
  chunk["question"] = label;
  session.host.emit("realtime:answer-chunk", chunk);
}

void on_response_done(ReaderSession& session, const json& event) {
  if (is_over(session)) return;
  session.host.emit("realtime:response-done", nullptr);
  // Copied out of the record so that the usage report starts after the lock is released.
  std::optional<std::string> token, reservation;
  std::optional<std::uint64_t> total;
  {
    auto record = own_record(session);
    if (!record) return;
    auto& s = **record;
    const json* usage = nullptr;
    if (auto r = event.find("response"); r != event.end() && r->is_object())
      if (auto u = r->find("usage"); u != r->end()) usage = &*u;
    log::info(kTarget, "[realtime][usage] response.done reçu — /response/usage présent: {}, brut: {}", usage != nullptr,
              usage ? dump_json(*usage) : std::string("null"));
    // Stays empty unless total_tokens is a non-negative integer. The sign is checked before the
    // cast, since -1 would otherwise become the largest 64-bit number and spoil the session total.
    std::optional<std::uint64_t> added;
    if (usage && usage->is_object())
      if (auto t = usage->find("total_tokens"); t != usage->end()) {
        if (t->is_number_unsigned()) added = t->get<std::uint64_t>();
        else if (t->is_number_integer() && t->get<std::int64_t>() >= 0) added = static_cast<std::uint64_t>(t->get<std::int64_t>());
      }
    if (added) {
      // The report carries the running total, not this exchange alone: exchanges of 120 and 80
      // tokens report 120 and then 200.
      s.session_total_tokens += *added;
      log::info(kTarget, "[realtime][usage] +{} tokens cet échange, total session: {}", *added, s.session_total_tokens);
      token = s.auth_token;
      reservation = s.reservation_id;
      total = s.session_total_tokens;
    } else {
      log::warn(kTarget,
                "[realtime][usage] Pas de total_tokens exploitable dans ce response.done — usage non compté pour cet "
                "échange");
    }
    // Must be read before response_requested_at is reset below, or the answer would have no
    // duration.
    auto answer_time = elapsed_ms(s.response_requested_at);
    s.response_in_flight = false;
    s.response_requested_at.reset();
    // False when the response brought no text delta, or when an error event has already closed the
    // answer; then there is no answer-end.
    if (s.answer_in_progress) {
      auto label = question_label(s);
      std::string answer = std::move(s.answer_text);
      s.answer_in_progress = false;
      // A moved-from string has no specified content, so it is cleared before the next answer
      // appends to it.
      s.answer_text.clear();
      s.total_answer_ms = answer_time;
      s.metrics_updated_at = now_unix_ms();
      ordered_json end = ordered_json::object();
      end["answer"] = answer;
      end["question"] = label;
      session.host.emit("realtime:answer-end", end);
      emit_debug_metrics(session.host, s);
    }
  }
  // total is set only when tokens were counted above; without an auth token the count stays in the
  // record and nothing is reported.
  if (!total || !token) return;
  if (!reservation) {
    log::warn(kTarget,
              "[realtime][usage] reservation_id absent — impossible de reporter l'usage en direct pour cet échange (voir "
              "fetch_realtime_ephemeral_token)");
    return;
  }
  log::info(kTarget, "[realtime][usage] Report en cours — reservationId={}, totalTokens={}", *reservation, *total);
  session.host.spawn_usage_report(*token, *reservation, *total);
}

void on_transcript_delta(ReaderSession& session, const json& event) {
  auto delta = event.find("delta");
  if (delta == event.end() || !delta->is_string()) return;
  // Tests for a newer session only, so a stopped session's partial text still passes. Doubled
  // speech is not removed here but in the completed transcript.
  if (is_replaced(session)) return;
  ordered_json update = ordered_json::object();
  update["text"] = delta->get<std::string>();
  update["isFinal"] = false;
  session.host.emit("realtime:transcript-delta", update);
}

void on_transcript_completed(ReaderSession& session, const json& event) {
  auto transcript = event.find("transcript");
  if (transcript == event.end() || !transcript->is_string()) return;
  if (is_replaced(session)) return;
  std::string cleaned = remove_doubled_transcript(transcript->get_ref<const std::string&>());
  ordered_json update = ordered_json::object();
  update["text"] = cleaned;
  update["isFinal"] = true;
  session.host.emit("realtime:transcript-final", update);
  {
    // This scope ends before the detector is called, because detection takes the same lock on the
    // record.
    auto record = own_record(session);
    if (record) {
      auto& s = **record;
      // Measures from the last audio to this transcript; empty when no audio time is recorded.
      s.stt_ms = elapsed_ms(s.last_audio_at);
      s.metrics_updated_at = now_unix_ms();
      emit_debug_metrics(session.host, s);
    } else if (is_over(session)) {
      return;
    }
  }
  // The session number goes along so that detection can tell, after a wait, whether its session
  // still holds the record.
  session.host.detector().on_final_transcript(session.state, session.session_id, std::move(cleaned));
}

}  // namespace

// The language "auto" adds no hint, which leaves the transcriber to detect the language. With
// create_response off, the end of a turn starts no answer by itself; answers are requested with
// response_create. With interrupt_response off, new speech does not cut a running answer short.
json build_session_update(const std::string& language, const std::string& instructions) {
  json transcription = {{"model", "whisper-1"}};
  if (language != "auto") transcription["language"] = language;
  json session = {
      {"type", "realtime"},
      {"output_modalities", json::array({"text"})},
      {"audio",
       {{"input",
         {{"format", {{"type", "audio/pcm"}, {"rate", 24000}}},
          {"turn_detection",
           {{"type", "server_vad"},
            {"threshold", 0.5},
            {"prefix_padding_ms", 500},
            {"silence_duration_ms", 1300},
            {"create_response", false},
            {"interrupt_response", false}}},
          {"transcription", transcription}}},
        {"output", {{"format", {{"type", "audio/pcm"}, {"rate", 24000}}}, {"voice", "alloy"}}}}},
  };
  // Empty instructions leave the key out instead of sending an empty string.
  if (!instructions.empty()) session["instructions"] = instructions;
  return {{"type", "session.update"}, {"session", session}};
}

std::string session_update_text(const std::string& instructions) {
  return dump_json(build_session_update("auto", instructions));
}

std::string input_audio_append(std::string_view audio_base64) {
  std::string out;
  // The fixed text takes 44 bytes, the quotes around the audio 2 and the closing brace 1, so 48
  // covers the 47 extra and one allocation is enough for base64, which needs no escaping.
  out.reserve(audio_base64.size() + 48);
  out += R"({"type":"input_audio_buffer.append","audio":)";
  out += dump_json(json(std::string(audio_base64)));
  out += '}';
  return out;
}

// Zero means unset and becomes 320, the same fallback that decide_promotion uses. The doubled
// braces are fmt's escape for single ones.
std::string response_create(std::uint32_t max_output_tokens) {
  return fmt::format(R"({{"type":"response.create","response":{{"output_modalities":["text"],"max_output_tokens":{}}}}})",
                     max_output_tokens == 0 ? 320u : max_output_tokens);
}

// Wall-clock time, used to stamp the metrics. Durations come from the steady clock in elapsed_ms,
// so setting the system clock does not distort them.
std::uint64_t now_unix_ms() {
  // A clock before 1970 reads as 0.
  return static_cast<std::uint64_t>(clock::now_ms().value_or(0));
}

std::optional<std::uint64_t> elapsed_ms(const std::optional<MonoTime>& since) {
  if (!since) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  // A start later than now gives 0; the negative difference would turn into a huge unsigned
  // number.
  if (*since > now) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - *since).count());
}

// Keeps one copy when a transcript holds the same speech twice in a row. It compares halves by
// sentences first and then by words, and returns the first half in its original spelling. Text
// that is not doubled comes back with its white space collapsed.
std::string remove_doubled_transcript(std::string_view text) {
  std::string collapsed = collapse_whitespace(text);
  if (collapsed.empty()) return collapsed;

  std::vector<std::string> sentences;
  {
    auto points = code_points(collapsed);
    std::string current;
    for (std::size_t i = 0; i < points.size(); ++i) {
      utf8::append_code_point(current, points[i]);
      bool mark = points[i] == '.' || points[i] == '!' || points[i] == '?';
      // A mark ends a sentence only before white space or at the end of the text, so "3.5" is not
      // split.
      if (mark && (i + 1 == points.size() || utf8::is_white_space(points[i + 1]))) {
        std::string t(trim(current));
        if (!t.empty()) sentences.push_back(std::move(t));
        current.clear();
      }
    }
    // Text after the last mark counts as a sentence of its own.
    std::string t(trim(current));
    if (!t.empty()) sentences.push_back(std::move(t));
  }
  auto halves_equal = [](const std::vector<std::string>& parts) {
    std::size_t half = parts.size() / 2;
    std::vector<std::string> first, second;
    for (std::size_t i = 0; i < half; ++i) first.push_back(normalize_words(parts[i]));
    for (std::size_t i = half; i < parts.size(); ++i) second.push_back(normalize_words(parts[i]));
    auto a = join(first, 0, first.size());
    // Halves that normalise to nothing do not count as doubled.
    return !a.empty() && a == join(second, 0, second.size());
  };
  // "Hello there. Hello there." gives two sentences with equal halves, so "Hello there." is
  // returned.
  if (sentences.size() >= 2 && sentences.size() % 2 == 0) {
    if (halves_equal(sentences)) return join(sentences, 0, sentences.size() / 2);
    // An even count of sentences that differ falls through to the word rule below.
  }
  std::vector<std::string> words;
  for (auto word : split_words(collapsed)) words.emplace_back(word);
  // Catches doubling without punctuation: "can you hear me can you hear me" has 8 words and
  // becomes "can you hear me". The minimum of 6 keeps short natural repeats such as "very good
  // very good".
  if (words.size() >= 6 && words.size() % 2 == 0) {
    std::size_t half = words.size() / 2;
    auto a = normalize_words(join(words, 0, half));
    if (!a.empty() && a == normalize_words(join(words, half, words.size()))) return join(words, 0, half);
  }
  return collapsed;
}

// Durations not yet measured are sent as null, so the four keys are present in each event.
ordered_json debug_metrics(const RealtimeSession& s) {
  auto value = [](const std::optional<std::uint64_t>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); };
  ordered_json out = ordered_json::object();
  out["sttMs"] = value(s.stt_ms);
  out["firstTokenMs"] = value(s.first_token_ms);
  out["totalAnswerMs"] = value(s.total_answer_ms);
  out["updatedAt"] = s.metrics_updated_at;
  return out;
}

void handle_server_text(ReaderSession& session, std::string_view frame) {
  // Parsing runs with exceptions off: malformed text yields a discarded value, which the next line
  // drops.
  json event = json::parse(frame, nullptr, false);
  if (event.is_discarded() || !event.is_object()) return;
  auto type = event.find("type");
  if (type == event.end() || !type->is_string()) return;
  const auto& name = type->get_ref<const std::string&>();
  // name refers into event, which lives until the handler returns. Two spellings of the text delta
  // lead to the same handler.
  if (name == "error") on_error(session, event);
  else if (name == "session.created") on_session_created(session);
  else if (name == "response.text.delta" || name == "response.output_text.delta") on_text_delta(session, event);
  else if (name == "response.done") on_response_done(session, event);
  else if (name == "conversation.item.input_audio_transcription.delta") on_transcript_delta(session, event);
  else if (name == "conversation.item.input_audio_transcription.completed") on_transcript_completed(session, event);
}

void end_realtime_session(ReaderSession& session) {
  {
    auto lock = session.state.lock();
    if (lock) {
      auto& s = **lock;
      // A newer session owns the record and the pages' live view. An opening that has not yet
      // reached the record does not: the pages still wait for this session's end.
      if (s.session_id != session.session_id) return;
      s.is_active = false;
      s.ws_sender.reset();
    }
  }
  // Sent after the lock is released, and also when the lock was poisoned, so the pages still learn
  // that the connection ended.
  session.host.emit("realtime:disconnected", nullptr);
}

}  // namespace dorv::live
