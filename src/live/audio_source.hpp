#pragma once
// What an audio source (the microphone, the system-audio helper) asks of its session and tells
// the pages, as one set of hooks for both.
#include <functional>
#include <string>

namespace dorv::live {

// What an audio source asks of the session for one chunk, in one period of the record's lock.
struct AudioGate {
  enum class Kind { broken, inactive, paused, no_sender, send };
  Kind kind = Kind::broken;
  // With send (last_audio_at already set): queues one text frame on the copied sending end; false
  // when the queue is closed.
  std::function<bool(std::string frame)> send;
};

// What an audio source reads of the session when the source fails or ends, in one lock period.
struct SessionAtEnd {
  bool active = false;  // false also for a broken lock
  std::function<void()> queue_close;  // empty without a sending end; a closed queue is ignored
};

struct AudioSourceHooks {
  std::function<AudioGate()> admit_chunk;
  // At a time-out of the microphone's wait: false when the lock is broken or the session inactive.
  std::function<bool()> session_active;
  std::function<void(double level)> emit_level;  // the microphone's level event, for both
  std::function<void()> emit_no_signal;
  // When the source fails or ends by itself, with emit_capture_ended.
  std::function<SessionAtEnd()> session_at_end;
  std::function<void()> emit_capture_ended;
  // After the source's last log line (tests wait on it).
  std::function<void()> finished;
};

}  // namespace dorv::live
