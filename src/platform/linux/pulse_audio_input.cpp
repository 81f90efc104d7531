/*
 * Asks a PulseAudio server about its sources and records from one of them as float samples.
 * PulseConnection turns the library's asynchronous calls into blocking ones: callbacks on the loop
 * thread signal, and the calling thread waits under the loop's lock for its condition or the time
 * limit. The two queries open a short-lived connection through read_source, while
 * build_input_stream hands a connection to the stream it returns, which keeps it until destroyed.
 * Recording begins with start(); from then on samples and failures reach the owner's callbacks on
 * the loop thread.
 */
#include "platform/linux/pulse_audio_input.hpp"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <string>

#include "platform/linux/pulse_handle.hpp"

namespace dorv::platform::linux_impl {

namespace {

// libpulse's own reply limit is 30 s; a stalled server must not hold a session's start that long.
constexpr pa_usec_t kAnswerLimit = 5 * PA_USEC_PER_SEC;
// default_input_device compares errors with this text to tell a timeout from other failures, so
// every timeout has to return exactly this string.
constexpr const char* kNoAnswer = "PulseAudio: no answer within 5 s";

// A threaded main loop with a connected context; every call below locks the loop.
class PulseConnection {
 public:
  // The thread is stopped first, so the disconnect can run without the lock. Stopping waits for
  // the loop thread to end, so the caller must neither hold the lock nor be on that thread.
  ~PulseConnection() {
    if (loop_) pa_threaded_mainloop_stop(loop_.get());
    if (context_) pa_context_disconnect(context_.get());
    // The members go next: the context, then the loop.
  }

  // Everything up to the loop's start runs without the lock, because no loop thread exists yet
  // that could touch the context.
  Status connect() {
    loop_.reset(pa_threaded_mainloop_new());
    if (!loop_) return fail("PulseAudio: no main loop");
    context_ = PulseContextPtr(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "dorv"));
    if (!context_) return fail("PulseAudio: no context");
    pa_context_set_state_callback(context_.get(), &PulseConnection::on_state, this);
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return fail(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_.get())));
    }
    if (pa_threaded_mainloop_start(loop_.get()) < 0) return fail("PulseAudio: main loop did not start");
    // The state may already have changed before this lock is taken. Nothing is lost, since
    // wait_for tests the condition before its first wait.
    lock();
    bool answered = wait_for([this] {
      auto state = pa_context_get_state(context_.get());
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // State and error text are copied before the unlock, as the loop thread may change them
    // afterwards.
    auto state = pa_context_get_state(context_.get());
    std::string error = pa_strerror(pa_context_errno(context_.get()));
    unlock();
    if (!answered) return fail(kNoAnswer);
    if (state != PA_CONTEXT_READY) return fail("PulseAudio: " + error);
    return {};
  }

  void lock() { pa_threaded_mainloop_lock(loop_.get()); }
  void unlock() { pa_threaded_mainloop_unlock(loop_.get()); }
  // Gives up the lock while waiting and holds it again on return, which is what lets the loop
  // thread run its callbacks meanwhile.
  void wait() { pa_threaded_mainloop_wait(loop_.get()); }
  void signal() { pa_threaded_mainloop_signal(loop_.get(), 0); }
  pa_context* context() { return context_.get(); }
  pa_threaded_mainloop* loop() { return loop_.get(); }

  // Under the lock: waits until `done` holds, at most the answer limit; false when the limit came first.
  template <class Done>
  bool wait_for(Done done) {
    struct Alarm {
      PulseConnection* connection;
      bool rang = false;
    } alarm{this};
    pa_time_event* event = pa_context_rttime_new(
        context_.get(), pa_rtclock_now() + kAnswerLimit,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto* a = static_cast<Alarm*>(data);
          a->rang = true;
          a->connection->signal();
        },
        &alarm);
    while (!done() && !alarm.rang) wait();
    // The event points at the alarm on this stack frame, so it has to be freed before the function
    // returns.
    if (event) pa_threaded_mainloop_get_api(loop_.get())->time_free(event);
    // Tested once more, so that an answer arriving together with the alarm still counts as an
    // answer.
    return done();
  }

  // Runs an operation to its end under the lock, at most the answer limit.
  Status await(pa_operation* started) {
    PulseOperationPtr op(started);
    if (!op) return {};
    bool answered = wait_for([&op] { return pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING; });
    // Once cancelled, the operation no longer calls back, so the caller may let go of the data it
    // passed to the request.
    if (!answered) pa_operation_cancel(op.get());
    if (!answered) return fail(kNoAnswer);
    return {};
  }

 private:
  static void on_state(pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }
  PulseLoopPtr loop_;
  PulseContextPtr context_;
};

// The defaults stand for a source the server does not know; the other fields mean something only
// when found is true.
struct SourceFacts {
  bool found = false;
  bool monitor = false;
  pa_sample_spec spec{};
  std::string name;
};

// Passed to both callbacks as their data pointer. It lives on the stack of read_source, which
// leaves only after each request has ended or been cancelled.
struct Query {
  PulseConnection* connection;
  std::string default_source;
  SourceFacts source;
};

// An empty name asks for the server's default source. An unknown name is no error but a result
// with found false. Connecting and the two requests each have their own 5 s limit, so a slow
// server can hold the caller for nearly 15 s.
Result<SourceFacts> read_source(const std::string& wanted) {
  PulseConnection connection;
  if (auto c = connection.connect(); !c) return fail(c.error());
  Query query{&connection, {}, {}};
  connection.lock();
  auto answered = connection.await(pa_context_get_server_info(
      connection.context(),
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* q = static_cast<Query*>(data);
        // The reply's strings last only for the callback, hence the copy.
        if (info && info->default_source_name) q->default_source = info->default_source_name;
        q->connection->signal();
      },
      &query));
  std::string name = wanted.empty() ? query.default_source : wanted;
  if (answered && !name.empty()) {
    answered = connection.await(pa_context_get_source_info_by_name(
        connection.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto* q = static_cast<Query*>(data);
          // The library calls once with the source and eol 0, then once more with no info to end
          // the list; a failure has a negative eol. Only the first kind fills the facts.
          if (info && eol == 0) {
            q->source.found = true;
            q->source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            q->source.spec = info->sample_spec;
            q->source.name = info->name;
          }
          q->connection->signal();
        },
        &query));
  }
  connection.unlock();
  if (!answered) return fail(answered.error());
  return query.source;
}

class PulseInputStream : public AudioInputStream {
 public:
  PulseInputStream(std::unique_ptr<PulseConnection> connection, std::string device, pa_sample_spec spec,
                   AudioInputCallbacks callbacks)
      : connection_(std::move(connection)), device_(std::move(device)), spec_(spec), callbacks_(std::move(callbacks)) {}

  // Must not run on the loop thread, so the owner cannot destroy the stream from inside one of its
  // callbacks. With the hooks cleared under the lock, none of them runs on a half-destroyed
  // object.
  ~PulseInputStream() override {
    connection_->lock();
    pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
    if (stream_) {
      pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
      pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
      pa_stream_disconnect(stream_.get());
      stream_.reset();  // under the lock
    }
    connection_->unlock();
    connection_.reset();  // stops the loop thread before the callbacks go
  }

  // Makes the stream without connecting it, so no samples flow before start(). The hooks keep a
  // pointer to this object, which therefore must stay at its address.
  Status create() {
    connection_->lock();
    stream_ = PulseStreamPtr(pa_stream_new(connection_->context(), "microphone", &spec_, nullptr));
    if (!stream_) {
      std::string error = pa_strerror(pa_context_errno(connection_->context()));
      connection_->unlock();
      return fail(error);
    }
    pa_stream_set_state_callback(stream_.get(), &PulseInputStream::on_state, this);
    pa_stream_set_read_callback(stream_.get(), &PulseInputStream::on_read, this);
    connection_->unlock();
    return {};
  }

  Status start() override {
    connection_->lock();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // At 48000 Hz with two channels, 20 ms are 960 frames of 8 bytes, so 7680 bytes.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec_));  // about 20 ms
    if (pa_stream_connect_record(stream_.get(), device_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      std::string error = pa_strerror(pa_context_errno(connection_->context()));
      connection_->unlock();
      return fail(error);
    }
    bool answered = connection_->wait_for([this] {
      auto state = pa_stream_get_state(stream_.get());
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    auto state = pa_stream_get_state(stream_.get());
    std::string error = pa_strerror(pa_context_errno(connection_->context()));
    if (answered && state == PA_STREAM_READY) {
      // Set under the same lock as the state check, so a later failure is sure to reach the owner.
      // The context hook replaces the connection's own, which only signals.
      running_ = true;
      pa_context_set_state_callback(connection_->context(), &PulseInputStream::on_context_state, this);
    }
    connection_->unlock();
    if (!answered) return fail(kNoAnswer);
    if (state != PA_STREAM_READY) return fail(error);
    return {};
  }

 private:
  // Under the loop's lock. A failure before the start is start()'s answer; after it, the owner hears
  // once that the stream is over.
  void stream_over(const std::string& error) {
    // A lost server can show up through both the stream's and the context's hook; over_ lets only
    // the first report through.
    if (!running_ || over_) return;
    over_ = true;
    if (callbacks_.on_failure) callbacks_.on_failure(error);
  }

  static void on_state(pa_stream* s, void* self) {
    auto* me = static_cast<PulseInputStream*>(self);
    if (pa_stream_get_state(s) == PA_STREAM_FAILED)
      me->stream_over(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    // Wakes start(), which waits for the stream to become ready or fail.
    me->connection_->signal();
  }

  static void on_context_state(pa_context* c, void* self) {
    auto* me = static_cast<PulseInputStream*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) me->stream_over("PulseAudio: " + std::string(pa_strerror(pa_context_errno(c))));
    me->connection_->signal();
  }

  // Runs on the loop thread with the lock held, so a slow on_samples delays everything else on
  // this connection.
  static void on_read(pa_stream* s, size_t, void* self) {
    auto* me = static_cast<PulseInputStream*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &data, &bytes) < 0) {
        if (me->callbacks_.on_error) me->callbacks_.on_error(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
        return;
      }
      // Zero bytes mean an empty buffer, with no fragment to drop. A hole has a size but no data
      // and still has to be dropped, or the next peek would return it again.
      if (bytes == 0) break;
      // data is null for a hole in the stream; nothing to deliver then.
      if (data && me->callbacks_.on_samples) {
        // The span points into the library's buffer and ends with the drop below, so the owner
        // must copy what it keeps. Channels are interleaved: 7680 bytes give 1920 floats, or 960
        // stereo frames.
        me->callbacks_.on_samples(std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
      }
      pa_stream_drop(s);
    }
  }

  std::unique_ptr<PulseConnection> connection_;
  std::string device_;
  pa_sample_spec spec_;
  AudioInputCallbacks callbacks_;
  PulseStreamPtr stream_;
  bool running_ = false;  // these two under the loop's lock
  bool over_ = false;
};

}  // namespace

// Only a timeout is an error here; any other failure to reach the server reads as an empty result.
Result<std::optional<AudioDevice>> PulseAudioInput::default_input_device() {
  auto source = read_source("");
  if (!source && source.error() == kNoAnswer) return fail(source.error());
  // No server, no default source, or only the monitor of an output: there is no microphone.
  if (!source || !source->found || source->monitor) return std::optional<AudioDevice>();
  return std::optional<AudioDevice>(AudioDevice{source->name});
}

// Looks the device up again, since it may have vanished after it was listed.
Result<AudioInputConfig> PulseAudioInput::default_input_config(const AudioDevice& device) {
  auto source = read_source(device.name);
  if (!source) return fail(source.error());
  if (!source->found) return fail("PulseAudio: source " + device.name + " is gone");
  // The server converts to float for us, whatever the device's own format.
  return AudioInputConfig{source->spec.rate, source->spec.channels, SampleFormat::f32};
}

Result<std::unique_ptr<AudioInputStream>> PulseAudioInput::build_input_stream(const AudioDevice& device,
                                                                              const AudioInputConfig& config,
                                                                              AudioInputCallbacks callbacks) {
  if (config.format != SampleFormat::f32) return fail("PulseAudio: only f32 streams are built");
  auto connection = std::make_unique<PulseConnection>();
  if (auto c = connection->connect(); !c) return fail(c.error());
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = config.sample_rate;
  spec.channels = static_cast<uint8_t>(config.channels);
  // Refuses values such as a zero rate or zero channels before a stream is made from them.
  if (!pa_sample_spec_valid(&spec)) return fail("PulseAudio: invalid sample specification");
  auto stream = std::make_unique<PulseInputStream>(std::move(connection), device.name, spec, std::move(callbacks));
  if (auto c = stream->create(); !c) return fail(c.error());
  return std::unique_ptr<AudioInputStream>(std::move(stream));
}

}  // namespace dorv::platform::linux_impl
