// The one file of the live session that knows the application, the service client and the
// stores: it lends them to the session through LiveHost and registers the commands.
#include "app/live_commands.hpp"

#include "host/app.hpp"
#include "host/dispatcher.hpp"
#include "core/utf8.hpp"
#include "live/session.hpp"
#include "service/request_frame.hpp"
#include "service/usage.hpp"
#include "store/databases.hpp"
#include "store/resume.hpp"

namespace dorv::live {

namespace {

// Until the capture devices are wired in, neither source can start.
class NoAudio final : public LiveAudio {
 public:
  Status start_system_audio(const AudioStart&) override {
    return fail("Impossible de localiser audiotee: native-bin/audiotee is not installed");
  }
  Status start_microphone(const AudioStart&) override { return fail("Aucun périphérique d'entrée audio disponible"); }
};

// Nothing is promoted until question detection is wired in.
class NoDetection final : public QuestionDetector {
 public:
  void on_final_transcript(RealtimeState&, std::uint64_t, std::string) override {}
};

class AppLiveHost final : public LiveHost {
 public:
  explicit AppLiveHost(host::App& app) : app_(app) {
    auto services = app.service<LiveServices>();
    if (services) {
      audio_ = services->audio;
      detector_ = services->detector;
      endpoint_ = services->endpoint;
    }
    if (!audio_) audio_ = std::make_shared<NoAudio>();
    if (!detector_) detector_ = std::make_shared<NoDetection>();
  }

  void emit(std::string_view event, const ordered_json& payload) override { (void)app_.shell().emit(event, payload); }
  void spawn(Task<void> task) override { app_.runtime().spawn(std::move(task)); }
  asio::any_io_executor executor() override { return app_.runtime().executor(); }

  Task<Result<ServiceAnswer>> mint_realtime_session(std::string token, json body) override {
    service::ServiceRequest request;
    request.path = "/api/ai/openai/realtime-session";
    request.token = std::move(token);
    request.set_content_type = true;
    request.body = std::move(body);
    auto response = co_await service::send_service_request(std::move(request));
    if (!response) co_return fail(std::move(response).error());
    ServiceAnswer answer;
    answer.status = response->status();
    answer.status_text = service::status_text(answer.status);
    auto body_text = co_await response->read_all();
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

// One host per application, made at the first command that needs it.
std::shared_ptr<LiveHost> host_of(host::App& app) {
  struct HostSlot {
    std::shared_ptr<LiveHost> host;
  };
  auto slot = app.service<HostSlot>();
  if (!slot) {
    app.services().manage(std::make_shared<HostSlot>(HostSlot{make_app_live_host(app)}));
    slot = app.service<HostSlot>();
  }
  return slot->host;
}

}  // namespace

std::shared_ptr<LiveHost> make_app_live_host(host::App& app) { return std::make_shared<AppLiveHost>(app); }

void register_live_commands(host::Dispatcher& d) {
  d.add_async("start_realtime_session", [](host::Call& c) -> Task<Result<ordered_json>> {
    auto token = c.arg<std::string>("token");
    if (!token) co_return fail(token.error());
    auto raw_context = c.opt<json>("context");
    if (!raw_context) co_return fail(raw_context.error());
    std::optional<ListenContext> context;
    if (*raw_context) {
      auto decoded = listen_context_from_json(**raw_context);
      if (!decoded) co_return fail(c.invalid_args("context", decoded.error()));
      context = std::move(*decoded);
    }
    auto source = c.opt<std::string>("audioSource");
    if (!source) co_return fail(source.error());
    auto state = c.state<RealtimeState>("state");
    if (!state) co_return fail(state.error());
    auto store = c.state<ListenContextStore>("listenContextStore");
    if (!store) co_return fail(store.error());
    auto host = host_of(c.app());
    co_return done(co_await open_realtime_session(*host, **state, **store, std::move(*token), std::move(context),
                                                  std::move(*source)));
  });
  d.add_async("stop_realtime_session", [](host::Call& c) -> Task<Result<ordered_json>> {
    auto state = c.state<RealtimeState>("state");
    if (!state) co_return fail(state.error());
    auto host = host_of(c.app());
    co_return done(co_await stop_realtime_session(*host, **state));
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
}

}  // namespace dorv::live
