/*
 * Runs the live session's commands: opening, feeding audio, pausing, stopping and changing the
 * listen context. An opening takes a number under the record's lock, mints a secret and connects
 * without the lock, then fills the record only if its number is still marked there. From then on
 * commands reach the server by putting frames in the record's sender, and the link's writer takes
 * them from the other end of that queue. A stop empties the record, so an opening or audio source
 * still under way finds that it no longer owns it. Killing a helper, minting, connecting and
 * reporting usage all happen with the record unlocked.
 */
#include "live/session.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/time_limit.hpp"
#include "core/utf8.hpp"
#include "live/realtime_protocol.hpp"
#include "live/realtime_socket.hpp"

namespace dorv::live {
namespace {

constexpr const char* kTarget = "app_lib::realtime";
constexpr std::size_t kBodyQuote = 2000;

// The text is made valid UTF-8 before the cut, because the limit counts characters and not bytes:
// a body of 2500 characters is quoted as its first 2000.
std::string quote_body(std::string_view body) {
  std::string valid = utf8::to_valid_lossy(body);
  return std::string(utf8::truncate_chars(valid, kBodyQuote));
}

struct Mint {
  std::string secret;
  std::optional<std::string> reservation_id;
};

// The status is judged before the body, so a refused request is reported as such even when its
// body could not be read; the quote is then empty. With a 2xx status an unreadable body passes its
// own error on.
Result<Mint> read_mint_answer(const ServiceAnswer& answer) {
  if (answer.status < 200 || answer.status > 299) {
    std::string body = answer.body ? *answer.body : std::string();
    return fail(fmt::format("Realtime session request failed: {} {}", answer.status_text, quote_body(body)));
  }
  if (!answer.body) return fail(answer.body.error());
  json value = json::parse(*answer.body, nullptr, false);
  if (value.is_discarded()) {
    std::string reason;
    try {
      json reparsed = json::parse(*answer.body);
      (void)reparsed;  // parsed again only for the exception's reason
    } catch (const json::exception& e) {
      reason = e.what();
    }
    return fail(fmt::format("Realtime session response was not valid JSON: {} — body: {}", reason, quote_body(*answer.body)));
  }
  Mint mint;
  const json* found = nullptr;
  // The first path that exists wins, whatever its type. The "/value" form comes before its parent,
  // so {"client_secret":{"value":"abc"}} gives "abc" and not the object, while
  // {"client_secret":"abc"} falls through to the last path. A match that is not a string is an
  // error, and later paths are not tried.
  for (const char* pointer : {"/session/client_secret/value", "/session/client_secret", "/client_secret/value", "/client_secret"}) {
    json::json_pointer p(pointer);
    if (value.contains(p)) {
      found = &value.at(p);
      break;
    }
  }
  if (!found || !found->is_string()) return fail("Invalid realtime session payload: missing client secret");
  mint.secret = found->get<std::string>();
  // The reservation is optional: if it is absent or not a string the session still opens, and its
  // stop has no usage to report.
  if (value.is_object())
    if (auto it = value.find("reservationId"); it != value.end() && it->is_string()) mint.reservation_id = it->get<std::string>();
  return mint;
}

json mint_body(const std::string& instructions) {
  json body = {{"model", kRealtimeModel}, {"voice", "alloy"}, {"input_audio_format", "pcm16"}, {"output_audio_format", "pcm16"}};
  if (!instructions.empty()) body["instructions"] = instructions;
  return body;
}

// Clears the opening mark on every way out of an opening that did not reach the session.
struct OpeningMark {
  RealtimeState& state;
  std::uint64_t number;
  bool armed = true;
  // The number is compared because a stop may have let a newer opening in. If opening 4 was
  // stopped and 5 has set its mark, the end of 4 sees 5 and leaves it alone. The destructor takes
  // the record's lock, so it must not run while the same coroutine holds it.
  ~OpeningMark() {
    if (!armed) return;
    if (auto lock = state.lock(); lock && (*lock)->opening == number) (*lock)->opening.reset();
  }
};

}  // namespace

// A chunk that arrives while paused or inactive is dropped and counts as success; only an active
// session without a sender is an error. The audio time is set before the sender is looked at, so
// it moves even when nothing can be queued.
Status send_audio_chunk(RealtimeState& state, const std::string& audio_base64) {
  auto lock = TRY(state.lock());
  auto& s = *lock;
  if (!s.is_active || s.is_paused) return ok();
  s.last_audio_at = std::chrono::steady_clock::now();
  if (!s.ws_sender) return fail("No active WebSocket");
  return s.ws_sender->send(OutgoingMessage::text_frame(input_audio_append(audio_base64)));
}

// The number keeps a source left over from an earlier session from feeding the current one. A
// failed lock and a refused send also give false, so the caller cannot tell the reasons apart.
bool queue_audio_chunk(RealtimeState& state, std::uint64_t session_id, std::string_view audio_base64) {
  auto lock = state.lock();
  if (!lock) return false;
  auto& s = **lock;
  if (s.session_id != session_id || !s.is_active || s.is_paused) return false;
  s.last_audio_at = std::chrono::steady_clock::now();
  if (!s.ws_sender) return false;
  return s.ws_sender->send(OutgoingMessage::text_frame(input_audio_append(audio_base64))).has_value();
}

// The session stays active and keeps its sender, so resuming only has to clear the flag. The
// cancel is queued before the input is cleared, and only when a response is in flight. The
// interruption event goes out only if an answer had begun, and is emitted with the record still
// locked.
Status pause_realtime_session(LiveHost& host, RealtimeState& state) {
  auto lock = TRY(state.lock());
  auto& s = *lock;
  s.is_paused = true;
  if (s.ws_sender) {
    // A closed queue means the socket is going: nothing is left to cancel or clear.
    if (s.response_in_flight) (void)s.ws_sender->send(OutgoingMessage::text_frame(kResponseCancel));
    (void)s.ws_sender->send(OutgoingMessage::text_frame(kInputAudioClear));
  }
  s.response_in_flight = false;
  s.response_requested_at.reset();
  if (s.answer_in_progress) {
    s.answer_in_progress = false;
    s.answer_text.clear();
    host.emit("realtime:answer-interrupted", nullptr);
  }
  return ok();
}

Status resume_realtime_session(RealtimeState& state) {
  auto lock = TRY(state.lock());
  lock->is_paused = false;
  return ok();
}

Result<ordered_json> get_recent_transcript(RealtimeState& state) {
  auto lock = TRY(state.lock());
  ordered_json out = ordered_json::array();
  for (const auto& text : lock->recent_transcripts) out.push_back(text);
  return out;
}

Task<Status> stop_realtime_session(LiveHost& host, RealtimeState& state) {
  // These locals carry what the kill and the usage report need past the unlock, since
  // reset_session wipes the fields they come from.
  std::optional<std::string> reservation, token;
  std::uint64_t total = 0;
  std::unique_ptr<AudioHelper> helper;
  {
    CO_TRY(auto lock, state.lock());
    auto& s = *lock;
    // Queued before the reset, which drops the record's sender.
    if (s.ws_sender) (void)s.ws_sender->send(OutgoingMessage::close_frame());  // closed already: nothing to close
    helper = std::move(s.audio_helper);
    reservation = std::move(s.reservation_id);
    total = s.session_total_tokens;
    token = s.auth_token;
    reset_session(s);
    // A stop also ends an opening in progress: it finds its mark gone, and a start after it may open.
    s.opening.reset();
  }
  if (helper) helper->kill();
  helper.reset();
  // Both are needed, so a stop with no session behind it, or a second stop in a row, reports
  // nothing.
  if (reservation && token) {
    auto limit = host.endpoint().usage_report_limit;
    auto spawn = [&host](Task<void> task) { host.spawn(std::move(task)); };
    auto waiting = within_limit(host.report_realtime_usage(*token, *reservation, total), limit, spawn);
    auto outcome = co_await std::move(waiting);
    // There are two layers: an empty outer result means the limit ran out, and the inner one holds
    // the report's own error. Either is only logged, and the stop still succeeds.
    if (!outcome)
      log::warn(kTarget, "[realtime] Échec du reporting d'usage réel: {}", "no answer within the time limit");
    else if (!*outcome)
      log::warn(kTarget, "[realtime] Échec du reporting d'usage réel: {}", outcome->error());
  }
  co_return ok();
}

Task<Status> open_realtime_session(LiveHost& host, RealtimeState& state, ListenContextStore& store, std::string token,
                                   std::optional<ListenContext> context, std::optional<std::string> audio_source) {
  std::uint64_t number = 0;
  {
    CO_TRY(auto lock, state.lock());
    auto& s = *lock;
    if (s.is_active || s.opening) co_return fail("Session already active");
    // last_number survives resets, so a number is not handed out twice. The first is 1, which
    // differs from the initial session_id of 0.
    number = ++s.last_number;
    s.opening = number;
  }
  // Declared after the locked block, so that each return below clears the mark through the
  // destructor once any inner lock has been released.
  OpeningMark mark{state, number};

  // A context passed by the caller takes precedence; the stored one is only the fallback, copied
  // so that its lock is not held during the awaits.
  if (!context) {
    CO_TRY(auto lock, store.lock());
    context = *lock;
  }
  std::optional<std::string> resume;
  if (wants_resume(context)) resume = host.load_resume_context();
  const std::string instructions = build_realtime_instructions(context, resume);

  if (!valid_header_value(token)) co_return fail("failed to parse header value");
  CO_TRY(auto answer, co_await host.mint_realtime_session(token, mint_body(instructions)));
  CO_TRY(auto mint, read_mint_answer(answer));
  log::info(kTarget, "[realtime][usage] Session mint — reservationId reçu: {}",
            mint.reservation_id ? fmt::format("Some(\"{}\")", *mint.reservation_id) : std::string("None"));

  auto endpoint = host.endpoint();
  CO_TRY(auto link, co_await connect_realtime(endpoint, std::move(mint.secret)));

  auto queue = OutgoingQueue::make();
  std::unique_ptr<AudioHelper> left_behind;
  bool stopped = false;
  {
    // The record was unlocked during minting and connecting, so ownership has to be checked again
    // before anything is written.
    CO_TRY(auto lock, state.lock());
    auto& s = *lock;
    // Only a stop clears the mark of an opening in progress (a second start is refused while it is set).
    stopped = s.opening != number;
    if (!stopped) {
      // A session that the server or the network ended leaves its fields behind; start clean.
      left_behind = std::move(s.audio_helper);
      // The reset keeps the numbering and the opening mark, which is why both are set by hand
      // afterwards. With the mark gone, its guard is disarmed.
      reset_session(s);
      s.opening.reset();
      mark.armed = false;
      s.session_id = number;
      s.is_active = true;
      // Frames can be queued from here on; they wait until the link is started with the receiver
      // at the end of the opening.
      s.ws_sender = queue.sender;
      s.auth_token = token;
      s.reservation_id = mint.reservation_id;
      s.session_total_tokens = 0;
      s.max_output_tokens = answer_token_limit(context);
      // Queued under the same lock, so that no context update or audio chunk goes out before it.
      s.session_instructions = instructions;
      (void)queue.sender.send(OutgoingMessage::text_frame(session_update_text(instructions)));  // a new queue: it is open
    }
  }
  if (left_behind) left_behind->kill();
  left_behind.reset();
  // Returning drops the link without a close frame.
  if (stopped) co_return fail(kStoppedWhileOpening);

  // Any other value, or none at all, selects the microphone.
  const bool system = audio_source == "system";
  AudioStart start{state, number};
  LiveAudio& audio = host.audio();
  Status started = ok();
  if (system) {
    started = audio.start_system_audio(start);
  } else {
    // The microphone's queries wait on the sound server. Built outside the co_await: this compiler
    // destroys a temporary with a destructor there twice.
    auto starting = host.run_blocking([&audio, start] { return audio.start_microphone(start); });
    started = co_await std::move(starting);
  }
  if (!started) {
    if (system) log::error(kTarget, "Échec du démarrage d'audiotee (audio système): {}", started.error());
    else log::error(kTarget, "Échec du démarrage de la capture micro native: {}", started.error());
  }
  {
    auto lock = state.lock();
    if (lock) {
      auto& s = **lock;
      stopped = !owns_record(s, number);
      // A failed audio start ends the session only if this opening still owns it. The token and
      // reservation stay in the record, so a later stop can still report the usage.
      if (!started && !stopped) {
        s.is_active = false;
        s.ws_sender.reset();
      }
    }
  }
  // A stop during the audio start has reset the record and killed a helper that was stored; the
  // audio source sees the session gone and ends by itself.
  if (stopped) co_return fail(kStoppedWhileOpening);
  if (!started) co_return fail(system ? "system_audio_start_failed" : "mic_capture_start_failed");

  // Started last, so that server events are read only once the audio source is running and the
  // record is known to belong to this session.
  link->start(host, std::move(queue.receiver), ReaderSession{host, state, number});
  host.emit("realtime:connected", nullptr);
  co_return ok();
}

// Changes the store only; a running session keeps its instructions until apply_listen_context
// sends new ones.
Status set_listen_context(ListenContextStore& store, const ListenContext& context) {
  auto lock = TRY(store.lock());
  auto& stored = *lock;
  stored = stored ? merge_listen_context(*stored, context) : context;
  return ok();
}

Result<ordered_json> get_listen_context(ListenContextStore& store) {
  auto lock = TRY(store.lock());
  if (!*lock) return ordered_json(nullptr);
  return listen_context_to_json(**lock);
}

// The store's lock is released before the record's is taken, so the two are not held together
// here. Without a sender the context and token limit are still updated, and the next opening can
// read the context from the store.
Status apply_listen_context(LiveHost& host, RealtimeState& state, ListenContextStore& store,
                            const ListenContext& context, bool replace) {
  ListenContext merged;
  {
    auto lock = TRY(store.lock());
    auto& stored = *lock;
    merged = (stored && !replace) ? merge_listen_context(*stored, context) : context;
    stored = merged;
  }
  auto lock = TRY(state.lock());
  auto& s = *lock;
  std::optional<ListenContext> current = merged;
  s.max_output_tokens = answer_token_limit(current);
  if (s.ws_sender) {
    std::optional<std::string> resume;
    if (wants_resume(current)) resume = host.load_resume_context();
    auto instructions = build_realtime_instructions(current, resume);
    // The kept instructions change only if the update was queued; otherwise the text queued before
    // stays in place.
    if (s.ws_sender->send(OutgoingMessage::text_frame(session_update_text(instructions))))
      s.session_instructions = std::move(instructions);
  }
  return ok();
}

// Edits a copy of the whole context and stores it with replace, so a cleared language overwrites
// the old one instead of being merged with it. Both "" and "auto" clear it; "fr" is stored as it
// is.
Status set_preferred_language(LiveHost& host, RealtimeState& state, ListenContextStore& store,
                              const std::string& language) {
  ListenContext copy;
  {
    auto lock = TRY(store.lock());
    if (*lock) copy = **lock;
  }
  if (language.empty() || language == "auto") copy.language.reset();
  else copy.language = language;
  return apply_listen_context(host, state, store, copy, /*replace=*/true);
}

}  // namespace dorv::live
