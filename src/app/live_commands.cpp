// The one file of the live session that knows the application: it registers the commands (the
// dispatcher sits above the live layer) and lends the session the service client, the résumé, the
// shell's events and the microphone.
#include "app/live_commands.hpp"

#include "core/utf8.hpp"
#include "host/app.hpp"
#include "host/dispatcher.hpp"
#include "live/live_program.hpp"
#include "live/session.hpp"
#include "platform/audio_input.hpp"
#include "service/request_frame.hpp"
#include "service/usage.hpp"
#include "shell/emit.hpp"
#include "store/databases.hpp"
#include "store/resume.hpp"

namespace dorv::app {

using namespace live;
using host::null_or;

namespace {

// Holds the application by reference, so the application must outlive this object and the live
// host that shares it. The overrides pass the session's requests on to the shell, service, store
// and platform layers.
class AppLiveProgram final : public LiveProgram {
 public:
  explicit AppLiveProgram(host::App& app) : app_(app) {}

  void emit(std::string_view event, const ordered_json& payload) override {
    shell::emit_or_log(app_.shell(), event, payload);
  }

  Task<Result<ServiceAnswer>> mint_realtime_session(std::string token, json body) override {
    service::ServiceRequest request;
    request.path = "/api/ai/openai/realtime-session";
    request.token = std::move(token);
    request.set_content_type = true;
    request.body = std::move(body);
    // A request that fails as a whole ends here as an error. Once there is a response, its status
    // is passed on without being judged, so a 401, for example, comes back as a successful result
    // with status 401.
    CO_TRY(auto response, co_await service::send_service_request(std::move(request)));
    ServiceAnswer answer;
    answer.status = response.status();
    answer.status_text = service::status_text(answer.status);
    auto body_text = co_await response.read_all();
    // A body that cannot be read is stored as a failure inside the answer, so the caller still
    // gets the status. Invalid UTF-8 in the body is replaced rather than refused.
    if (body_text) answer.body = utf8::to_valid_lossy(*body_text);
    else answer.body = fail(body_text.error());
    co_return answer;
  }

  // The caller waits for this report and gets its status, unlike spawn_usage_report.
  Task<Status> report_realtime_usage(std::string token, std::string reservation_id, std::uint64_t total) override {
    co_return co_await service::report_realtime_usage(std::move(token), std::move(reservation_id), total);
  }

  // Starts the report as a task of its own and returns at once, so no outcome reaches the caller.
  // The strings are moved into the task, which may run longer than this call.
  void spawn_usage_report(std::string token, std::string reservation_id, std::uint64_t total) override {
    app_.runtime().spawn(service::realtime_usage_task(std::move(token), std::move(reservation_id), total));
  }

  std::optional<std::string> load_resume_context() override {
    auto db = app_.state().get<store::ResumeDb>();
    // Without a résumé database in the state the session simply gets no résumé text; this is not
    // an error.
    if (!db) return std::nullopt;
    return store::load_resume_context(*db);
  }

  std::string service_base_url() override { return service::api_base_url(); }

  std::shared_ptr<platform::AudioInput> audio_input() override { return app_.service<platform::AudioInput>(); }

 private:
  host::App& app_;
};

// Shared by set_listen_context and update_listen_context. A value that does not decode is reported
// as an invalid "context" argument, in the same form as start_args uses.
Result<ListenContext> context_arg(host::Call& c) {
  auto value = TRY(c.arg<json>("context"));
  auto context = listen_context_from_json(value);
  if (!context) return fail(c.invalid_args("context", context.error()));
  return context;
}

// What start_realtime_session is given, read before any work starts.
struct StartArgs {
  std::string token;
  // Stays empty when the page sends no context, which keeps "not given" apart from a context that
  // was sent.
  std::optional<ListenContext> context;
  std::optional<std::string> source;
  // Shared ownership keeps the state and the store below alive while opening the session is
  // suspended.
  std::shared_ptr<RealtimeState> state;
  std::shared_ptr<ListenContextStore> store;
};

// Reads the arguments in a fixed order and stops at the first failure, so a call with neither a
// token nor a valid context is told about the token. The state and the store are looked up last.
Result<StartArgs> start_args(host::Call& c) {
  StartArgs a;
  a.token = TRY(c.arg<std::string>("token"));
  // An absent context is accepted and skipped, but one that is present and malformed fails the
  // command instead of being ignored.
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
  // The type is local to this function, so no other code can name it to reach this registry entry.
  struct HostSlot {
    std::shared_ptr<LiveHost> host;
  };
  auto make = [&app] { return std::make_shared<HostSlot>(HostSlot{make_app_live_host(app)}); };
  return app.service_registry().get_or_manage<HostSlot>(make)->host;
}

}  // namespace

std::shared_ptr<LiveHost> make_app_live_host(host::App& app) {
  // Looked up when a host is made and copied into it. Since host_of keeps its host, overrides
  // registered after the first live command that needs the host do not change it.
  auto overrides = app.service<LiveOverrides>();
  return make_program_live_host(app.runtime(), std::make_shared<AppLiveProgram>(app),
                                overrides ? *overrides : LiveOverrides{});
}

void register_live_commands(host::Dispatcher& d) {
  // start_args is handed over as a separate decoding step, and its result reaches the handler by
  // value, so the coroutine frame owns the arguments for as long as the opening takes.
  d.add_async("start_realtime_session", start_args, [](host::Call& c, StartArgs a) -> Task<Result<ordered_json>> {
    auto host = host_of(c.app());
    // The state and the store are passed by reference while a keeps them alive until the await
    // ends; the token, context and source are moved out, so a must not be read for them
    // afterwards.
    co_return null_or(co_await open_realtime_session(*host, *a.state, *a.store, std::move(a.token), std::move(a.context),
                                                  std::move(a.source)));
  });
  d.add_async("stop_realtime_session", [](host::Call& c) -> Task<Result<ordered_json>> {
    CO_TRY(auto state, c.state<RealtimeState>("state"));
    // Kept in a local variable so that the host stays alive across the await. The sync handlers
    // can use the temporary from host_of directly, since it lives until their call has returned.
    auto host = host_of(c.app());
    co_return null_or(co_await stop_realtime_session(*host, *state));
  });
  d.add_sync("pause_realtime_session", [](host::Call& c) -> Result<ordered_json> {
    auto state = TRY(c.state<RealtimeState>("state"));
    return null_or(pause_realtime_session(*host_of(c.app()), *state));
  });
  d.add_sync("resume_realtime_session", [](host::Call& c) -> Result<ordered_json> {
    auto state = TRY(c.state<RealtimeState>("state"));
    // Needs the session's state alone, whereas pausing is also given the host.
    return null_or(resume_realtime_session(*state));
  });
  d.add_sync("send_audio_chunk", [](host::Call& c) -> Result<ordered_json> {
    auto audio = TRY(c.arg<std::string>("audioBase64"));
    auto state = TRY(c.state<RealtimeState>("state"));
    // The base64 text is passed on as it came; nothing is decoded or checked at this level.
    return null_or(send_audio_chunk(*state, audio));
  });
  d.add_sync("get_recent_transcript", [](host::Call& c) -> Result<ordered_json> {
    auto state = TRY(c.state<RealtimeState>("state"));
    return get_recent_transcript(*state);
  });
  // Hands over just the store. update_listen_context also passes the host and the realtime state,
  // so the two commands are not interchangeable.
  d.add_sync("set_listen_context", [](host::Call& c) -> Result<ordered_json> {
    auto context = TRY(context_arg(c));
    auto store = TRY(c.state<ListenContextStore>("listenContextStore"));
    return null_or(set_listen_context(*store, context));
  });
  d.add_sync("get_listen_context", [](host::Call& c) -> Result<ordered_json> {
    auto store = TRY(c.state<ListenContextStore>("listenContextStore"));
    return get_listen_context(*store);
  });
  d.add_sync("update_listen_context", [](host::Call& c) -> Result<ordered_json> {
    auto context = TRY(context_arg(c));
    // Both lookups come before apply_listen_context, so a missing store or state ends the command
    // with nothing applied.
    auto store = TRY(c.state<ListenContextStore>("listenContextStore"));
    auto state = TRY(c.state<RealtimeState>("state"));
    return null_or(apply_listen_context(*host_of(c.app()), *state, *store, context));
  });
  // The language goes on unchecked as text, together with the same host, state and store that
  // update_listen_context uses.
  d.add_sync("set_preferred_language", [](host::Call& c) -> Result<ordered_json> {
    auto language = TRY(c.arg<std::string>("language"));
    auto store = TRY(c.state<ListenContextStore>("listenContextStore"));
    auto state = TRY(c.state<RealtimeState>("state"));
    return null_or(set_preferred_language(*host_of(c.app()), *state, *store, language));
  });
  d.add_sync("clear_listen_context", [](host::Call& c) -> Result<ordered_json> {
    // Uses lock_state, not state, because reset is called right here on the contents, while the
    // other handlers give the store to a function of the live layer.
    auto context = TRY(c.lock_state<ListenContextStore>("listenContextStore"));
    context->reset();
    return nullptr;
  });
}

}  // namespace dorv::app
