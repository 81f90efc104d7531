// The one file of the live session that knows the application, the service client and the
// stores: it lends them to the session through LiveHost and registers the commands.
#include "app/live_commands.hpp"

#include <filesystem>

#include "host/app.hpp"
#include "host/dispatcher.hpp"
#include "core/utf8.hpp"
#include "live/audio_session.hpp"
#include "live/mic_capture.hpp"
#include "live/question_detection.hpp"
#include "live/realtime_protocol.hpp"
#include "live/session.hpp"
#include "live/system_audio.hpp"
#include "platform/audio_input.hpp"
#include "service/request_frame.hpp"
#include "service/usage.hpp"
#include "shell/emit.hpp"
#include "store/databases.hpp"
#include "store/resume.hpp"

namespace dorv::app {

using namespace live;

namespace {

namespace fs = std::filesystem;

// The helper ships in native-bin/ beside the program.
Result<fs::path> locate_audio_helper() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Impossible de localiser audiotee: " + ec.message());
  fs::path helper = program.parent_path() / "native-bin" / "audiotee";
  if (!fs::is_regular_file(helper, ec)) return fail("Impossible de localiser audiotee: " + helper.string() + " not found");
  return helper;
}

bool queue_text(const OutgoingSender& sender, std::string frame) {
  return sender.send(OutgoingMessage::text_frame(std::move(frame))).has_value();
}
// A queue closed already needs no close frame.
void queue_close(const OutgoingSender& sender) { (void)sender.send(OutgoingMessage::close_frame()); }

// The record's hold on the running helper: stop and a new opening kill it.
class ChildAudioHelper final : public AudioHelper {
 public:
  explicit ChildAudioHelper(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
  void kill() override { child_->kill(); }

 private:
  std::unique_ptr<ChildProcess> child_;
};

class AppLiveAudio final : public LiveAudio {
 public:
  AppLiveAudio(host::App& app, std::optional<fs::path> helper) : app_(app), helper_(std::move(helper)) {}

  Status start_system_audio(const AudioStart& start) override {
    fs::path program;
    if (helper_) program = *helper_;
    else program = TRY(locate_audio_helper());
    auto child = TRY(start_audio_helper(program));
    UniqueFd output = child->take_stdout();
    if (!output) return fail("audiotee: pas de stdout");
    if (UniqueFd errors = child->take_stderr()) app_.runtime().spawn(system_audio_stderr_task(std::move(errors)));
    // The record keeps the helper only while its session is the record's and running; a stop
    // that came first would never kill it, so it is killed here instead.
    auto helper = std::make_unique<ChildAudioHelper>(std::move(child));
    std::unique_ptr<AudioHelper> dropped;
    {
      auto lock = TRY(start.state.lock());
      auto& s = *lock;
      if (owns_record(s, start.session_id)) {
        dropped = std::move(s.audio_helper);
        s.audio_helper = std::move(helper);
      }
    }
    dropped.reset();
    if (helper) {
      helper->kill();
      return ok();
    }
    RealtimeState& state = start.state;
    const std::uint64_t id = start.session_id;
    host::App& app = app_;
    AudioSourceHooks hooks;
    hooks.admit_chunk = [&state, id] { return admit_audio_chunk(state, queue_text, id); };
    hooks.emit_level = [&app](double level) { shell::emit_or_log(app.shell(), kMicLevelEvent, ordered_json(level)); };
    hooks.emit_no_signal = [&app] { shell::emit_or_log(app.shell(), kSystemAudioNoSignalEvent, nullptr); };
    hooks.session_at_end = [&state, id] { return audio_session_at_end(state, queue_close, id); };
    hooks.emit_capture_ended = [&app] { shell::emit_or_log(app.shell(), kSystemAudioDiedEvent, nullptr); };
    app_.runtime().spawn(system_audio_reader_task(std::move(output), std::move(hooks)));
    return ok();
  }

  Status start_microphone(const AudioStart& start) override {
    auto input = app_.service<platform::AudioInput>();
    if (!input) return fail(kNoInputDevice);
    auto mic = TRY(prepare_microphone(*input));
    RealtimeState& state = start.state;
    const std::uint64_t id = start.session_id;
    host::App& app = app_;
    AudioSourceHooks hooks;
    hooks.admit_chunk = [&state, id] { return admit_audio_chunk(state, queue_text, id); };
    hooks.session_active = [&state, id] { return audio_session_active(state, id); };
    hooks.emit_level = [&app](double level) { shell::emit_or_log(app.shell(), kMicLevelEvent, ordered_json(level)); };
    hooks.emit_no_signal = [&app] { shell::emit_or_log(app.shell(), kMicNoSignalEvent, nullptr); };
    hooks.session_at_end = [&state, id] { return audio_session_at_end(state, queue_close, id); };
    hooks.emit_capture_ended = [&app] { shell::emit_or_log(app.shell(), kMicCaptureFailedEvent, nullptr); };
    return start_mic_capture(std::move(input), std::move(mic), std::move(hooks));
  }

 private:
  host::App& app_;
  std::optional<fs::path> helper_;
};

// One detection task per final transcript, against the web service with the session's token.
class AppDetection final : public QuestionDetector {
 public:
  explicit AppDetection(host::App& app) : app_(app) {}
  void on_final_transcript(RealtimeState& state, std::uint64_t session_id, std::string text) override {
    host::App& app = app_;
    DetectionHooks hooks;
    hooks.emit_promoted = [&app](const QuestionPromoted& promoted) {
      shell::emit_or_log(app.shell(), kQuestionPromotedEvent, promoted.to_json());
    };
    hooks.base_url = [] { return service::api_base_url(); };
    auto queue_answer = [](const OutgoingSender& sender, std::uint32_t max_output_tokens) {
      return queue_text(sender, response_create(max_output_tokens));
    };
    app_.runtime().spawn(detect_question(state, std::move(text), std::move(hooks), queue_answer, session_id));
  }

 private:
  host::App& app_;
};

struct OnBlockingPool {
  Runtime& runtime;
  std::function<Status()> job;
  template <class Handler>
  void operator()(Handler handler) const {
    auto held = std::make_shared<Handler>(std::move(handler));
    runtime.post_blocking([job = job, held] {
      Status answer = job();
      auto executor = asio::get_associated_executor(*held);
      asio::post(executor, [held, answer = std::move(answer)]() mutable { (*held)(std::move(answer)); });
    });
  }
};

class AppLiveHost final : public LiveHost {
 public:
  explicit AppLiveHost(host::App& app) : app_(app) {
    std::optional<fs::path> helper;
    auto services = app.service<LiveServices>();
    if (services) {
      audio_ = services->audio;
      detector_ = services->detector;
      endpoint_ = services->endpoint;
      helper = services->audio_helper;
    }
    if (!audio_) audio_ = std::make_shared<AppLiveAudio>(app, std::move(helper));
    if (!detector_) detector_ = std::make_shared<AppDetection>(app);
  }

  void emit(std::string_view event, const ordered_json& payload) override {
    shell::emit_or_log(app_.shell(), event, payload);
  }
  void spawn(Task<void> task) override { app_.runtime().spawn(std::move(task)); }
  asio::any_io_executor executor() override { return app_.runtime().executor(); }
  // Runtime::run_blocking resumes its coroutine on the run time before the job runs, so the job
  // goes to the blocking pool here and only its answer comes back.
  Task<Status> run_blocking(std::function<Status()> job) override {
    auto waiting = asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
        OnBlockingPool{app_.runtime(), std::move(job)}, asio::use_awaitable);
    co_return co_await std::move(waiting);
  }

  Task<Result<ServiceAnswer>> mint_realtime_session(std::string token, json body) override {
    service::ServiceRequest request;
    request.path = "/api/ai/openai/realtime-session";
    request.token = std::move(token);
    request.set_content_type = true;
    request.body = std::move(body);
    CO_TRY(auto response, co_await service::send_service_request(std::move(request)));
    ServiceAnswer answer;
    answer.status = response.status();
    answer.status_text = service::status_text(answer.status);
    auto body_text = co_await response.read_all();
    if (body_text) answer.body = utf8::to_valid_lossy(*body_text);
    else answer.body = fail(body_text.error());
    co_return answer;
  }

  Task<Status> report_realtime_usage(std::string token, std::string reservation_id, std::uint64_t total) override {
    co_return co_await service::report_realtime_usage(std::move(token), std::move(reservation_id), total);
  }

  void spawn_usage_report(std::string token, std::string reservation_id, std::uint64_t total) override {
    app_.runtime().spawn(service::realtime_usage_task(std::move(token), std::move(reservation_id), total));
  }

  std::optional<std::string> load_resume_context() override {
    auto db = app_.state().get<store::ResumeDb>();
    if (!db) return std::nullopt;
    return store::load_resume_context(*db);
  }

  RealtimeEndpoint endpoint() override {
    RealtimeEndpoint e = endpoint_.value_or(RealtimeEndpoint{});
    e.origin = realtime_origin();
    return e;
  }
  LiveAudio& audio() override { return *audio_; }
  QuestionDetector& detector() override { return *detector_; }

 private:
  host::App& app_;
  std::shared_ptr<LiveAudio> audio_;
  std::shared_ptr<QuestionDetector> detector_;
  std::optional<RealtimeEndpoint> endpoint_;
};

Result<ordered_json> done(Status status) {
  if (!status) return fail(status.error());
  return nullptr;
}

Result<ListenContext> context_arg(host::Call& c) {
  auto value = TRY(c.arg<json>("context"));
  auto context = listen_context_from_json(value);
  if (!context) return fail(c.invalid_args("context", context.error()));
  return context;
}

// What start_realtime_session is given, read before any work starts.
struct StartArgs {
  std::string token;
  std::optional<ListenContext> context;
  std::optional<std::string> source;
  std::shared_ptr<RealtimeState> state;
  std::shared_ptr<ListenContextStore> store;
};

Result<StartArgs> start_args(host::Call& c) {
  StartArgs a;
  a.token = TRY(c.arg<std::string>("token"));
  if (auto raw = TRY(c.opt<json>("context"))) {
    auto decoded = listen_context_from_json(*raw);
    if (!decoded) return fail(c.invalid_args("context", decoded.error()));
    a.context = std::move(*decoded);
  }
  a.source = TRY(c.opt<std::string>("audioSource"));
  a.state = TRY(c.state<RealtimeState>("state"));
  a.store = TRY(c.state<ListenContextStore>("listenContextStore"));
  return a;
}

// One host per application, made at the first command that needs it.
std::shared_ptr<LiveHost> host_of(host::App& app) {
  struct HostSlot {
    std::shared_ptr<LiveHost> host;
  };
  auto make = [&app] { return std::make_shared<HostSlot>(HostSlot{make_app_live_host(app)}); };
  return app.service_registry().get_or_manage<HostSlot>(make)->host;
}

}  // namespace

std::shared_ptr<LiveHost> make_app_live_host(host::App& app) { return std::make_shared<AppLiveHost>(app); }

void register_live_commands(host::Dispatcher& d) {
  d.add_async("start_realtime_session", start_args, [](host::Call& c, StartArgs a) -> Task<Result<ordered_json>> {
    auto host = host_of(c.app());
    co_return done(co_await open_realtime_session(*host, *a.state, *a.store, std::move(a.token), std::move(a.context),
                                                  std::move(a.source)));
  });
  d.add_async("stop_realtime_session", [](host::Call& c) -> Task<Result<ordered_json>> {
    CO_TRY(auto state, c.state<RealtimeState>("state"));
    auto host = host_of(c.app());
    co_return done(co_await stop_realtime_session(*host, *state));
  });
  d.add_sync("pause_realtime_session", [](host::Call& c) -> Result<ordered_json> {
    auto state = TRY(c.state<RealtimeState>("state"));
    return done(pause_realtime_session(*host_of(c.app()), *state));
  });
  d.add_sync("resume_realtime_session", [](host::Call& c) -> Result<ordered_json> {
    auto state = TRY(c.state<RealtimeState>("state"));
    return done(resume_realtime_session(*state));
  });
  d.add_sync("send_audio_chunk", [](host::Call& c) -> Result<ordered_json> {
    auto audio = TRY(c.arg<std::string>("audioBase64"));
    auto state = TRY(c.state<RealtimeState>("state"));
    return done(send_audio_chunk(*state, audio));
  });
  d.add_sync("get_recent_transcript", [](host::Call& c) -> Result<ordered_json> {
    auto state = TRY(c.state<RealtimeState>("state"));
    return get_recent_transcript(*state);
  });
  d.add_sync("set_listen_context", [](host::Call& c) -> Result<ordered_json> {
    auto context = TRY(context_arg(c));
    auto store = TRY(c.state<ListenContextStore>("listenContextStore"));
    return done(set_listen_context(*store, context));
  });
  d.add_sync("get_listen_context", [](host::Call& c) -> Result<ordered_json> {
    auto store = TRY(c.state<ListenContextStore>("listenContextStore"));
    return get_listen_context(*store);
  });
  d.add_sync("update_listen_context", [](host::Call& c) -> Result<ordered_json> {
    auto context = TRY(context_arg(c));
    auto store = TRY(c.state<ListenContextStore>("listenContextStore"));
    auto state = TRY(c.state<RealtimeState>("state"));
    return done(apply_listen_context(*host_of(c.app()), *state, *store, context));
  });
  d.add_sync("set_preferred_language", [](host::Call& c) -> Result<ordered_json> {
    auto language = TRY(c.arg<std::string>("language"));
    auto store = TRY(c.state<ListenContextStore>("listenContextStore"));
    auto state = TRY(c.state<RealtimeState>("state"));
    return done(set_preferred_language(*host_of(c.app()), *state, *store, language));
  });
  d.add_sync("clear_listen_context", [](host::Call& c) -> Result<ordered_json> {
    auto context = TRY(c.lock_state<ListenContextStore>("listenContextStore"));
    context->reset();
    return nullptr;
  });
}

}  // namespace dorv::app
