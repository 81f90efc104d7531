#pragma once
// The application on the fake shell with the live commands, the stand-in web service and the
// stand-in realtime server, and a scripted audio source.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/live_commands.hpp"
#include "live/live_program.hpp"
#include "live/realtime_protocol.hpp"
#include "live/session.hpp"
#include "peers/realtime_server.hpp"
#include "peers/web_service.hpp"
#include "service/request_frame.hpp"
#include "service/test_env.hpp"
#include "support/test_support.hpp"

namespace dorv::testing {

// Starts "fine" and, when given chunks, sends them in order on a thread of its own the way a
// capture source does.
class ScriptedAudio final : public live::LiveAudio {
 public:
  ~ScriptedAudio() override { join(); }
  Status start_system_audio(const live::AudioStart& start) override { return begin("system", start, system_failure); }
  Status start_microphone(const live::AudioStart& start) override { return begin("mic", start, mic_failure); }
  void join() {
    for (auto& t : threads) t.join();
    threads.clear();
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex);
    return started_;
  }

  // Whether each start ran on a thread of the asynchronous run time, in order.
  std::vector<bool> on_run_time() {
    std::lock_guard lock(mutex);
    return on_run_time_;
  }

  std::vector<std::string> chunks;
  std::optional<std::string> system_failure, mic_failure;
  std::vector<std::thread> threads;
  // Runs inside the start before it answers (a test stops the session there).
  std::function<void()> hold;
  Runtime* runtime = nullptr;

 private:
  Status begin(const char* kind, const live::AudioStart& start, const std::optional<std::string>& failure) {
    {
      std::lock_guard lock(mutex);
      started_.push_back(kind);
      if (runtime) on_run_time_.push_back(runtime->io().get_executor().running_in_this_thread());
    }
    if (hold) hold();
    if (failure) return fail(*failure);
    if (!chunks.empty())
      threads.emplace_back([&state = start.state, id = start.session_id, chunks = chunks] {
        for (auto& c : chunks) live::queue_audio_chunk(state, id, c);
      });
    return ok();
  }
  std::mutex mutex;
  std::vector<std::string> started_;
  std::vector<bool> on_run_time_;
};

// Promotes every final transcript that holds a '?' the way question detection does, so that
// the answer path can be driven end to end.
class PromoteQuestions final : public live::QuestionDetector {
 public:
  explicit PromoteQuestions(shell::Shell& shell) : shell_(shell) {}
  void on_final_transcript(live::RealtimeState& state, std::uint64_t session_id, std::string text) override {
    if (text.find('?') == std::string::npos) return;
    std::optional<live::OutgoingSender> sender;
    std::uint32_t limit = 0;
    {
      auto lock = state.lock();
      if (!lock || (*lock)->session_id != session_id || !(*lock)->ws_sender) return;
      (*lock)->current_question = text;
      (*lock)->last_promoted_question = text;
      sender = (*lock)->ws_sender;
      limit = (*lock)->max_output_tokens;
    }
    ordered_json promoted = ordered_json::object();
    promoted["question"] = text;
    promoted["priority"] = 0.85;
    (void)shell_.emit("realtime:question-promoted", promoted);
    if (sender->send(live::OutgoingMessage::text_frame(live::response_create(limit)))) {
      auto lock = state.lock();
      if (lock && (*lock)->session_id == session_id) {
        (*lock)->response_in_flight = true;
        (*lock)->response_requested_at = std::chrono::steady_clock::now();
      }
    }
  }

 private:
  shell::Shell& shell_;
};

class LiveFixture : public ::testing::Test {
 protected:
  LiveFixture() {
    auto services = std::make_shared<live::LiveOverrides>();
    services->audio = audio;
    audio->runtime = &f.runtime;
    services->detector = std::make_shared<PromoteQuestions>(f.shell);
    live::RealtimeEndpoint limits;
    limits.close_wait = std::chrono::milliseconds(300);
    limits.idle_limit = std::chrono::seconds(30);
    limits.usage_report_limit = std::chrono::milliseconds(500);
    services->endpoint = limits;
    this->services = services;
    f.app->service_registry().manage(services);
    f.app->state().manage(state);
    f.app->state().manage(store);
    f.register_all();
  }
  ~LiveFixture() override {
    // A test that stopped early leaves its session running; its tasks would never end.
    if (active()) (void)stop();
    audio->join();
    f.runtime.wait_idle();
  }

  FakeApp::Reply start(json args = json::object()) {
    if (!args.contains("token")) args["token"] = WebServiceStandIn::kGoodToken;
    return f.call("start_realtime_session", args);
  }
  FakeApp::Reply stop() { return f.call("stop_realtime_session"); }

  // Waits (with a guard against a hang) until `done` holds, pumping the fake's main queue.
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds guard = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < until) {
      f.shell.pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  std::size_t count(const std::string& event) { return f.shell.events_named(event).size(); }
  bool wait_event(const std::string& event, std::size_t n = 1) {
    return eventually([&] { return count(event) >= n; });
  }
  // Reads the record under its lock.
  template <class F>
  auto with_record(F read) {
    auto lock = state->lock();
    EXPECT_TRUE(lock);
    return read(**lock);
  }
  bool active() {
    return with_record([](const live::RealtimeSession& s) { return s.is_active; });
  }

  FakeApp f;
  std::shared_ptr<ScriptedAudio> audio = std::make_shared<ScriptedAudio>();
  std::shared_ptr<live::LiveOverrides> services;
  std::shared_ptr<live::RealtimeState> state = std::make_shared<live::RealtimeState>();
  std::shared_ptr<live::ListenContextStore> store = std::make_shared<live::ListenContextStore>();
  WebServiceStandIn service;
  RealtimeServerStandIn realtime;
  EnvGuard base{service::kBaseUrlVariable, service.base_url()};
  EnvGuard origin{live::kRealtimeUrlVariable, realtime.origin()};
};

}  // namespace dorv::testing
