#pragma once
// The audio sources' view of the session record: one lock period per chunk, per time-out and at
// the end of a source. Templates over the record (a Guarded session with is_active, is_paused,
// ws_sender, last_audio_at and session_id) so the sources never name it; `queue_text(sender,
// frame)` and `queue_close(sender)` put a message on a copied sending end and answer whether it went in.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "live/audio_source.hpp"

namespace dorv::live {

template <class State, class QueueText>
AudioGate admit_audio_chunk(State& state, QueueText queue_text, std::optional<std::uint64_t> session_id = std::nullopt) {
  auto lock = state.lock();
  if (!lock) return {AudioGate::Kind::broken, {}};
  auto& s = lock->get();
  if (!s.is_active || (session_id && s.session_id != *session_id)) return {AudioGate::Kind::inactive, {}};
  if (s.is_paused) return {AudioGate::Kind::paused, {}};
  if (!s.ws_sender) return {AudioGate::Kind::no_sender, {}};
  s.last_audio_at = std::chrono::steady_clock::now();
  return {AudioGate::Kind::send,
          [sender = *s.ws_sender, queue_text](std::string frame) { return queue_text(sender, std::move(frame)); }};
}

template <class State>
bool audio_session_active(State& state, std::optional<std::uint64_t> session_id = std::nullopt) {
  auto lock = state.lock();
  return lock && lock->get().is_active && (!session_id || lock->get().session_id == *session_id);
}

template <class State, class QueueClose>
SessionAtEnd audio_session_at_end(State& state, QueueClose queue_close,
                                  std::optional<std::uint64_t> session_id = std::nullopt) {
  auto lock = state.lock();
  if (!lock) return {};
  auto& s = lock->get();
  if (!s.is_active || (session_id && s.session_id != *session_id)) return {};
  SessionAtEnd out{true, {}};
  if (s.ws_sender) out.queue_close = [sender = *s.ws_sender, queue_close] { queue_close(sender); };
  return out;
}

}  // namespace dorv::live
