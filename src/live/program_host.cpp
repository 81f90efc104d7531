/*
 * Connects the live session to the running program: events, background tasks, service calls, audio
 * sources and question detection. The host forwards most calls to the program object or the run
 * time, and builds its own audio and detector where the overrides supply none. Both audio sources
 * report through one set of hooks tied to a session id, while detection runs as a separate task
 * for each final transcript. The session state is passed to these tasks and hooks by reference, so
 * it must outlive them.
 */
#include <filesystem>

#include "live/audio_session.hpp"
#include "live/live_program.hpp"
#include "live/mic_capture.hpp"
#include "live/question_detection.hpp"
#include "live/realtime_protocol.hpp"
#include "live/realtime_state.hpp"
#include "live/system_audio.hpp"
#include "platform/audio_input.hpp"

namespace dorv::live {

namespace {

namespace fs = std::filesystem;

// The helper ships in native-bin/ beside the program.
Result<fs::path> locate_audio_helper() {
  std::error_code ec;
  // The link names the running executable, so the result does not depend on the working directory:
  // a program at /opt/app/bin/x looks for /opt/app/bin/native-bin/audiotee. The error-code
  // overloads keep file system failures from throwing.
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Impossible de localiser audiotee: " + ec.message());
  fs::path helper = program.parent_path() / "native-bin" / "audiotee";
  if (!fs::is_regular_file(helper, ec)) return fail("Impossible de localiser audiotee: " + helper.string() + " not found");
  return helper;
}

// True means the frame was queued, not that it has been sent.
bool queue_text(const OutgoingSender& sender, std::string frame) {
  return sender.send(OutgoingMessage::text_frame(std::move(frame))).has_value();
}
// A queue closed already needs no close frame.
void queue_close(const OutgoingSender& sender) { (void)sender.send(OutgoingMessage::close_frame()); }

// The hooks of one session's audio source; `no_signal` and `ended` are the source's own events.
AudioSourceHooks session_audio_hooks(std::shared_ptr<LiveProgram> program, const AudioStart& start,
                                     const char* no_signal, const char* ended) {
  // The hooks outlive this call on another thread or task. They copy the session id and share
  // ownership of the program, but hold the state by reference. Because the id is fixed here, a
  // source left over from an earlier session keeps asking about its own session and not about a
  // newer one.
  RealtimeState& state = start.state;
  const std::uint64_t id = start.session_id;
  AudioSourceHooks hooks;
  hooks.admit_chunk = [&state, id] { return admit_audio_chunk(state, queue_text, id); };
  hooks.session_active = [&state, id] { return audio_session_active(state, id); };
  hooks.emit_level = [program](double level) { program->emit(kMicLevelEvent, ordered_json(level)); };
  hooks.emit_no_signal = [program, no_signal] { program->emit(no_signal, nullptr); };
  hooks.session_at_end = [&state, id] { return audio_session_at_end(state, queue_close, id); };
  hooks.emit_capture_ended = [program, ended] { program->emit(ended, nullptr); };
  return hooks;
}

// The record's hold on the running helper: stop and a new opening kill it.
class ChildAudioHelper final : public AudioHelper {
 public:
  explicit ChildAudioHelper(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
  void kill() override { child_->kill(); }

 private:
  std::unique_ptr<ChildProcess> child_;
};

// System audio comes from a helper process whose output is read by a task on the run time; the
// microphone is captured in this process on its own thread. Each start method returns once its
// source has been handed over, and later trouble is reported through the hooks.
class ProgramAudio final : public LiveAudio {
 public:
  ProgramAudio(Runtime& runtime, std::shared_ptr<LiveProgram> program, std::optional<fs::path> helper)
      : runtime_(runtime), program_(std::move(program)), helper_(std::move(helper)) {}

  Status start_system_audio(const AudioStart& start) override {
    fs::path program;
    if (helper_) program = *helper_;
    else program = TRY(locate_audio_helper());
    auto child = TRY(start_audio_helper(program));
    // The pipes are taken out before the child goes into the record, since from then on a stop may
    // kill the helper at any time. Standard output is required because it carries the audio;
    // standard error is read only if present.
    UniqueFd output = child->take_stdout();
    if (!output) return fail("audiotee: pas de stdout");
    if (UniqueFd errors = child->take_stderr()) runtime_.spawn(system_audio_stderr_task(std::move(errors)));
    // The record keeps the helper only while its session is the record's and running; a stop
    // that came first would never kill it, so it is killed here instead.
    auto helper = std::make_unique<ChildAudioHelper>(std::move(child));
    // Declared outside the locked block so that the replaced helper is destroyed after the state
    // lock is released.
    std::unique_ptr<AudioHelper> dropped;
    {
      auto lock = TRY(start.state.lock());
      auto& s = *lock;
      // Ownership is tested and the helper stored under one lock, so a stop cannot slip in between
      // the two steps.
      if (owns_record(s, start.session_id)) {
        dropped = std::move(s.audio_helper);
        s.audio_helper = std::move(helper);
      }
    }
    dropped.reset();
    // The pointer is still set only if the record did not take the helper. The session ended
    // during the start, which is not a start failure, so the answer is ok and no reader task is
    // started.
    if (helper) {
      helper->kill();
      return ok();
    }
    auto hooks = session_audio_hooks(program_, start, kSystemAudioNoSignalEvent, kSystemAudioDiedEvent);
    runtime_.spawn(system_audio_reader_task(std::move(output), std::move(hooks)));
    return ok();
  }

  // The device checks run before any hook or thread exists, so a missing or unsuitable device
  // comes back as this call's error and not as a later event.
  Status start_microphone(const AudioStart& start) override {
    auto input = program_->audio_input();
    if (!input) return fail(kNoInputDevice);
    auto mic = TRY(prepare_microphone(*input));
    auto hooks = session_audio_hooks(program_, start, kMicNoSignalEvent, kMicCaptureFailedEvent);
    return start_mic_capture(std::move(input), std::move(mic), std::move(hooks));
  }

 private:
  Runtime& runtime_;
  std::shared_ptr<LiveProgram> program_;
  // When empty, the helper is located anew at every start.
  std::optional<fs::path> helper_;
};

// One detection task per final transcript, against the web service with the session's token.
class ProgramDetection final : public QuestionDetector {
 public:
  ProgramDetection(Runtime& runtime, std::shared_ptr<LiveProgram> program)
      : runtime_(runtime), program_(std::move(program)) {}
  // Returns at once; the detection task does the work. It owns the transcript text and the hooks
  // but refers to the state, and the session id tells it which session the transcript came from.
  void on_final_transcript(RealtimeState& state, std::uint64_t session_id, std::string text) override {
    DetectionHooks hooks;
    hooks.emit_promoted = [program = program_](const QuestionPromoted& promoted) {
      program->emit(kQuestionPromotedEvent, promoted.to_json());
    };
    // A callback, so the address is looked up when the task asks for it and not when the
    // transcript arrives.
    hooks.base_url = [program = program_] { return program->service_base_url(); };
    auto queue_answer = [](const OutgoingSender& sender, std::uint32_t max_output_tokens) {
      return queue_text(sender, response_create(max_output_tokens));
    };
    runtime_.spawn(detect_question(state, std::move(text), std::move(hooks), queue_answer, session_id));
  }

 private:
  Runtime& runtime_;
  std::shared_ptr<LiveProgram> program_;
};

// Starts an asynchronous operation that runs a job on the blocking pool and completes with the
// job's status. The call operator is const, so the job is copied into the posted work.
struct OnBlockingPool {
  Runtime& runtime;
  std::function<Status()> job;
  template <class Handler>
  void operator()(Handler handler) const {
    auto held = std::make_shared<Handler>(std::move(handler));
    runtime.post_blocking([job = job, held] {
      Status answer = job();
      // This point is still on the pool thread. Posting to the handler's own executor resumes the
      // coroutine there, so the code after the wait does not occupy a blocking thread.
      auto executor = asio::get_associated_executor(*held);
      asio::post(executor, [held, answer = std::move(answer)]() mutable { (*held)(std::move(answer)); });
    });
  }
};

class ProgramLiveHost final : public LiveHost {
 public:
  ProgramLiveHost(Runtime& runtime, std::shared_ptr<LiveProgram> program, LiveOverrides overrides)
      : runtime_(runtime), program_(std::move(program)), audio_(std::move(overrides.audio)),
        detector_(std::move(overrides.detector)), endpoint_(std::move(overrides.endpoint)) {
    // The default audio takes the helper path from the overrides, so that path has no effect when
    // a complete audio object is supplied.
    if (!audio_) audio_ = std::make_shared<ProgramAudio>(runtime_, program_, std::move(overrides.audio_helper));
    if (!detector_) detector_ = std::make_shared<ProgramDetection>(runtime_, program_);
  }

  void emit(std::string_view event, const ordered_json& payload) override { program_->emit(event, payload); }
  void spawn(Task<void> task) override { runtime_.spawn(std::move(task)); }
  asio::any_io_executor executor() override { return runtime_.executor(); }
  // Runtime::run_blocking resumes its coroutine on the run time before the job runs, so the job
  // goes to the blocking pool here and only its answer comes back.
  Task<Status> run_blocking(std::function<Status()> job) override {
    // The operation is built in its own statement so that the temporary initiation object, which
    // has a destructor, is gone before the co_await expression.
    auto waiting = asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
        OnBlockingPool{runtime_, std::move(job)}, asio::use_awaitable);
    co_return co_await std::move(waiting);
  }

  Task<Result<ServiceAnswer>> mint_realtime_session(std::string token, json body) override {
    return program_->mint_realtime_session(std::move(token), std::move(body));
  }
  Task<Status> report_realtime_usage(std::string token, std::string reservation_id, std::uint64_t total) override {
    return program_->report_realtime_usage(std::move(token), std::move(reservation_id), total);
  }
  void spawn_usage_report(std::string token, std::string reservation_id, std::uint64_t total) override {
    program_->spawn_usage_report(std::move(token), std::move(reservation_id), total);
  }
  std::optional<std::string> load_resume_context() override { return program_->load_resume_context(); }

  RealtimeEndpoint endpoint() override {
    // An override may set the other endpoint fields, but the origin is replaced on every call.
    RealtimeEndpoint e = endpoint_.value_or(RealtimeEndpoint{});
    e.origin = realtime_origin();
    return e;
  }
  LiveAudio& audio() override { return *audio_; }
  QuestionDetector& detector() override { return *detector_; }

 private:
  Runtime& runtime_;
  std::shared_ptr<LiveProgram> program_;
  // Set by the constructor whenever the override is empty, as is the detector, so the accessors
  // can dereference both.
  std::shared_ptr<LiveAudio> audio_;
  std::shared_ptr<QuestionDetector> detector_;
  std::optional<RealtimeEndpoint> endpoint_;
};

}  // namespace

std::shared_ptr<LiveHost> make_program_live_host(Runtime& runtime, std::shared_ptr<LiveProgram> program,
                                                 LiveOverrides overrides) {
  return std::make_shared<ProgramLiveHost>(runtime, std::move(program), std::move(overrides));
}

}  // namespace dorv::live
