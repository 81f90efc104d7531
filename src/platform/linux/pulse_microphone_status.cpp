/*
 * Keeps a current answer to whether the default source is a real microphone. Once the context is
 * ready it subscribes to changes and queries; each relevant event queries again, going from the
 * server's default source name to that source's facts and ending in set(). A failed connection
 * resets the state and arms a timer that builds a new context. The connection's members belong to
 * the loop thread under its lock, while the state has a mutex of its own, so readers never touch
 * the loop.
 */
#include "platform/linux/pulse_microphone_status.hpp"

#include <sys/time.h>

namespace dorv::platform::linux_impl {

namespace {

constexpr pa_usec_t kRetryDelay = 2 * PA_USEC_PER_SEC;

}  // namespace

// If the loop cannot be made or started, loop_ stays empty and the state remains not_determined
// for the object's lifetime.
PulseMicrophoneStatus::PulseMicrophoneStatus() {
  loop_.reset(pa_threaded_mainloop_new());
  if (!loop_) return;
  pa_threaded_mainloop_set_name(loop_.get(), "mic-status");
  pa_threaded_mainloop_lock(loop_.get());
  connect();
  pa_threaded_mainloop_unlock(loop_.get());
  if (pa_threaded_mainloop_start(loop_.get()) < 0) {
    drop_context();
    loop_.reset();
  }
}

// Timer and context go under the lock, so no callback can run in between. The lock is released
// before the stop, which waits for the loop thread and would otherwise deadlock.
PulseMicrophoneStatus::~PulseMicrophoneStatus() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_.get());
  if (retry_) {
    pa_threaded_mainloop_get_api(loop_.get())->time_free(retry_);
    retry_ = nullptr;
  }
  drop_context();
  pa_threaded_mainloop_unlock(loop_.get());
  pa_threaded_mainloop_stop(loop_.get());  // the loop itself goes with the handle
}

MicrophoneState PulseMicrophoneStatus::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Returns not_determined when the limit passes first.
MicrophoneState PulseMicrophoneStatus::state_when_known(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return state_ != MicrophoneState::not_determined; });
  return state_;
}

void PulseMicrophoneStatus::set(MicrophoneState state) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  // Notified after the mutex is released, so a woken reader need not wait for it again.
  changed_.notify_all();
}

void PulseMicrophoneStatus::connect() {
  context_ = PulseContextPtr(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "dorv microphone status"));
  if (!context_) return retry_later();
  pa_context_set_state_callback(context_.get(), &PulseMicrophoneStatus::on_context_state, this);
  // Watching must not start a sound server of its own.
  if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) retry_later();
}

void PulseMicrophoneStatus::drop_context() {
  if (!context_) return;
  // The hooks are cleared before the disconnect, which would otherwise report a terminated context
  // to on_context_state and arm a new retry.
  pa_context_set_state_callback(context_.get(), nullptr, nullptr);
  pa_context_set_subscribe_callback(context_.get(), nullptr, nullptr);
  pa_context_disconnect(context_.get());
  context_.reset();
}

void PulseMicrophoneStatus::retry_later() {
  set(MicrophoneState::not_determined);
  // One failed connect can be reported both by the state hook and by the return value. A second
  // timer would overwrite retry_, and the destructor could no longer free the first.
  if (retry_) return;
  timeval when{};
  // The timer takes a point in time, not a delay: armed at 10.5 s, it fires at 12.5 s.
  pa_timeval_add(pa_gettimeofday(&when), kRetryDelay);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
  retry_ = api->time_new(api, &when,
                                                           &PulseMicrophoneStatus::on_retry, this);
}

void PulseMicrophoneStatus::on_retry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data) {
  auto* self = static_cast<PulseMicrophoneStatus*>(data);
  api->time_free(event);
  // Cleared before connect(), which may fail at once and has to be able to arm the next timer.
  self->retry_ = nullptr;
  // The failed context is let go here, outside its own callbacks.
  self->drop_context();
  self->connect();
}

void PulseMicrophoneStatus::on_context_state(pa_context* context, void* data) {
  auto* self = static_cast<PulseMicrophoneStatus*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      // Hook, subscription, then query: a change made after the query was answered brings an
      // event, so none falls between the two.
      pa_context_set_subscribe_callback(context, &PulseMicrophoneStatus::on_event, self);
      auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE);
      PulseOperationPtr subscribing(pa_context_subscribe(context, mask, nullptr, nullptr));  // not waited for
      self->query();
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      self->retry_later();
      break;
    default:
      break;
  }
}

void PulseMicrophoneStatus::on_event(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
  // The type also carries whether something was added, changed or removed. That part is masked
  // off, as each case leads to the same fresh query.
  auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SOURCE)
    static_cast<PulseMicrophoneStatus*>(data)->query();
}

// Replies come in the order of the requests, so the last answer is that of the latest change.
void PulseMicrophoneStatus::query() {
  if (!context_) return;
  // Not waited for: the answer comes to on_server_info.
  PulseOperationPtr asking(pa_context_get_server_info(context_.get(), &PulseMicrophoneStatus::on_server_info, this));
}

void PulseMicrophoneStatus::on_server_info(pa_context* context, const pa_server_info* info, void* data) {
  auto* self = static_cast<PulseMicrophoneStatus*>(data);
  if (!info) return;
  // A missing or empty name means there is no default source, so there is nothing to look up.
  if (!info->default_source_name || !*info->default_source_name) return self->set(MicrophoneState::not_found);
  PulseOperationPtr asking(pa_context_get_source_info_by_name(context, info->default_source_name,
                                                              &PulseMicrophoneStatus::on_source_info, self));
}

void PulseMicrophoneStatus::on_source_info(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* self = static_cast<PulseMicrophoneStatus*>(data);
  // A default that names no source (gone, or never there) is no microphone either.
  if (eol < 0) return self->set(MicrophoneState::not_found);
  // The call that ends the list has no info and must leave the state set by the one before it.
  if (!info) return;
  // A source that belongs to no sink is a real input and counts as granted; a sink's monitor only
  // repeats what is being played.
  self->set(info->monitor_of_sink == PA_INVALID_INDEX ? MicrophoneState::granted : MicrophoneState::not_found);
}

}  // namespace dorv::platform::linux_impl
