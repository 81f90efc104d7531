#pragma once
// The live-session record shared by every command and task of the live session.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/guarded.hpp"

namespace dorv::live {

struct RealtimeSession {
  bool is_active = false;
  bool is_paused = false;
  bool is_responding = false;
  bool response_requested = false;
  bool answer_streaming = false;

  std::optional<std::int64_t> stt_ms;
  std::optional<std::int64_t> first_token_ms;
  std::optional<std::int64_t> total_answer_ms;
  std::optional<std::int64_t> updated_at;

  std::deque<std::string> recent_finals;  // at most 10
  std::string transcript;
  std::string answer_text;

  std::optional<std::string> auth_token;
  std::optional<std::string> current_question;
  std::optional<std::string> last_promoted_question;
  std::optional<std::string> reservation_id;

  std::optional<std::chrono::steady_clock::time_point> last_promotion_at;
  std::optional<std::chrono::steady_clock::time_point> response_requested_at;
  std::optional<std::chrono::steady_clock::time_point> last_audio_at;

  std::function<void(std::string)> sender;  // the session's outgoing queue; empty without a session
  bool has_system_audio_process = false;

  std::int64_t total_tokens = 0;
  std::int64_t max_output_tokens = 0;  // 0 means 320
};

struct RealtimeState : Guarded<RealtimeSession> {};

}  // namespace dorv::live
