#pragma once
// The live-session record shared by every command and task of the live session.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "live/outgoing_queue.hpp"

namespace dorv::live {

using MonoTime = std::chrono::steady_clock::time_point;

// The running system-audio helper; only stop and a new opening end it. Killing it reaps it, a
// blocking wait: it is taken out of the record under the lock and killed after the unlock.
class AudioHelper {
 public:
  virtual ~AudioHelper() = default;
  // Kills the child unless it was reaped already, then reaps it.
  virtual void kill() = 0;
};

struct RealtimeSession {
  bool is_active = false;
  bool is_paused = false;
  std::optional<OutgoingSender> ws_sender;
  std::optional<std::string> auth_token;
  std::optional<std::string> reservation_id;
  std::uint64_t session_total_tokens = 0;
  std::uint32_t max_output_tokens = 0;  // 0 reads as 320
  bool answer_in_progress = false;
  bool response_in_flight = false;
  std::optional<MonoTime> response_requested_at;
  std::optional<MonoTime> last_audio_at;
  std::optional<MonoTime> last_promotion_at;
  std::optional<std::string> current_question;
  std::optional<std::string> last_promoted_question;
  std::string answer_text;
  std::deque<std::string> recent_transcripts;  // oldest first, at most 10
  std::string recent_transcript_text;
  std::optional<std::uint64_t> stt_ms;
  std::optional<std::uint64_t> first_token_ms;
  std::optional<std::uint64_t> total_answer_ms;
  std::uint64_t metrics_updated_at = 0;
  std::unique_ptr<AudioHelper> audio_helper;
  // The instructions of the last session.update queued, which "session.created" sends again.
  std::string session_instructions;

  // Kept across resets. Every task of a session carries its number and touches the record only
  // while it is still the current one; an opening in progress holds its number in `opening`.
  std::uint64_t session_id = 0;
  std::optional<std::uint64_t> opening;
  std::uint64_t last_number = 0;
};

// Every field back to its initial value; the session numbering survives.
inline void reset_session(RealtimeSession& s) {
  auto id = s.session_id;
  auto opening = s.opening;
  auto last = s.last_number;
  s = RealtimeSession{};
  s.session_id = id;
  s.opening = opening;
  s.last_number = last;
}

// Whether the record is still the running session `id`'s to change. A stop keeps the number but
// clears is_active, so the stopped session's tasks leave the record alone from then on too.
inline bool owns_record(const RealtimeSession& s, std::uint64_t id) { return s.session_id == id && s.is_active; }

struct RealtimeState : Guarded<RealtimeSession> {};

}  // namespace dorv::live
