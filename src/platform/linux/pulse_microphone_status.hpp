#pragma once
// The microphone's state from one long-lived PulseAudio connection on a thread of its own,
// subscribed to the server's and the sources' changes: a query never waits for the sound server,
// so a stalled server freezes nothing. Without a server it is not_determined, and it connects
// again every few seconds.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/linux/pulse_handle.hpp"
#include "platform/permissions.hpp"

namespace dorv::platform::linux_impl {

class PulseMicrophoneStatus {
 public:
  PulseMicrophoneStatus();
  PulseMicrophoneStatus(const PulseMicrophoneStatus&) = delete;
  PulseMicrophoneStatus& operator=(const PulseMicrophoneStatus&) = delete;
  ~PulseMicrophoneStatus();

  MicrophoneState state() const;
  // Waits at most `limit` for a state other than not_determined.
  MicrophoneState state_when_known(std::chrono::milliseconds limit) const;

 private:
  // On the connection's thread, its loop locked.
  void connect();
  void drop_context();
  void retry_later();
  void query();
  void set(MicrophoneState state);
  static void on_context_state(pa_context* context, void* self);
  static void on_event(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
  static void on_source_info(pa_context* context, const pa_source_info* info, int eol, void* self);
  static void on_retry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

  PulseLoopPtr loop_;
  PulseContextPtr context_;
  pa_time_event* retry_ = nullptr;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  MicrophoneState state_ = MicrophoneState::not_determined;
};

}  // namespace dorv::platform::linux_impl
