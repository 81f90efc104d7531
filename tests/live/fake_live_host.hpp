#pragma once
// A LiveHost that records what the session asks of it: page events, usage reports, the résumé
// lookups. Tasks run on a run time of its own.
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "live/live_host.hpp"
#include "live/realtime_state.hpp"

namespace dorv::testing {

struct LiveEvent {
  std::string name;
  ordered_json payload;
  bool operator==(const LiveEvent&) const = default;
};

struct UsageReport {
  std::string token;
  std::string reservation_id;
  std::uint64_t total = 0;
  bool operator==(const UsageReport&) const = default;
};

class FakeAudio final : public live::LiveAudio {
 public:
  Status start_system_audio(const live::AudioStart& start) override {
    std::lock_guard lock(mutex);
    started.push_back("system");
    last_session = start.session_id;
    return system_failure ? fail(*system_failure) : ok();
  }
  Status start_microphone(const live::AudioStart& start) override {
    std::lock_guard lock(mutex);
    started.push_back("mic");
    last_session = start.session_id;
    return mic_failure ? fail(*mic_failure) : ok();
  }
  std::mutex mutex;
  std::vector<std::string> started;
  std::uint64_t last_session = 0;
  std::optional<std::string> system_failure, mic_failure;
};

class RecordingDetector final : public live::QuestionDetector {
 public:
  void on_final_transcript(live::RealtimeState&, std::uint64_t, std::string text) override {
    std::lock_guard lock(mutex);
    texts.push_back(std::move(text));
  }
  std::mutex mutex;
  std::vector<std::string> texts;
};

class FakeLiveHost final : public live::LiveHost {
 public:
  void emit(std::string_view event, const ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  void spawn(Task<void> task) override { runtime.spawn(std::move(task)); }
  asio::any_io_executor executor() override { return runtime.executor(); }
  Task<Status> run_blocking(std::function<Status()> job) override {
    co_return co_await runtime.run_blocking(std::move(job));
  }
  Task<Result<live::ServiceAnswer>> mint_realtime_session(std::string, json) override {
    co_return fail("no service in this test");
  }
  Task<Status> report_realtime_usage(std::string token, std::string reservation_id, std::uint64_t total) override {
    {
      std::lock_guard lock(mutex_);
      awaited_reports_.push_back({token, reservation_id, total});
    }
    co_return ok();
  }
  void spawn_usage_report(std::string token, std::string reservation_id, std::uint64_t total) override {
    std::lock_guard lock(mutex_);
    spawned_reports_.push_back({token, reservation_id, total});
  }
  std::optional<std::string> load_resume_context() override {
    std::lock_guard lock(mutex_);
    ++resume_lookups_;
    return resume;
  }
  live::RealtimeEndpoint endpoint() override { return endpoint_value; }
  live::LiveAudio& audio() override { return audio_source; }
  live::QuestionDetector& detector() override { return detector_value; }

  std::vector<LiveEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (auto& e : events()) out.push_back(e.name);
    return out;
  }
  std::vector<LiveEvent> events_named(const std::string& name) const {
    std::vector<LiveEvent> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  std::vector<UsageReport> spawned_reports() const {
    std::lock_guard lock(mutex_);
    return spawned_reports_;
  }
  std::vector<UsageReport> awaited_reports() const {
    std::lock_guard lock(mutex_);
    return awaited_reports_;
  }
  int resume_lookups() const {
    std::lock_guard lock(mutex_);
    return resume_lookups_;
  }

  Runtime runtime{2, 1};
  std::optional<std::string> resume;
  live::RealtimeEndpoint endpoint_value;
  FakeAudio audio_source;
  RecordingDetector detector_value;

 private:
  mutable std::mutex mutex_;
  std::vector<LiveEvent> events_;
  std::vector<UsageReport> spawned_reports_, awaited_reports_;
  int resume_lookups_ = 0;
};

// A helper handle that counts its kills and, at each, whether the record's lock was free: killing
// reaps the child, a blocking wait that must not happen under the lock.
class ProbingHelper final : public live::AudioHelper {
 public:
  struct Counts {
    std::atomic<int> kills{0};
    std::atomic<int> unlocked{0};
    std::vector<std::thread> probes;  // joined by the test once the killer has let go
    void join() {
      for (auto& t : probes) t.join();
      probes.clear();
    }
  };
  ProbingHelper(live::RealtimeState& state, Counts& counts) : state_(state), counts_(counts) {}
  void kill() override {
    auto got = std::make_shared<std::promise<void>>();
    auto locked = got->get_future();
    counts_.probes.emplace_back([&state = state_, got] {
      (void)state.lock();
      got->set_value();
    });
    // The guard only keeps a held lock from hanging the test; a free lock answers at once.
    if (locked.wait_for(std::chrono::seconds(5)) == std::future_status::ready) ++counts_.unlocked;
    ++counts_.kills;
  }

 private:
  live::RealtimeState& state_;
  Counts& counts_;
};

// Puts a session into the record as an opening would, with a queue the test reads.
struct FakeSession {
  explicit FakeSession(live::RealtimeState& state, std::uint64_t id = 7) : queue(live::OutgoingQueue::make()) {
    auto lock = state.lock();
    auto& s = **lock;
    s.session_id = id;
    s.last_number = id;
    s.is_active = true;
    s.ws_sender = queue.sender;
  }
  // Everything queued so far, as text ("<close>" for a close frame).
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (auto m = queue.receiver.try_receive())
      out.push_back(m->kind == live::OutgoingMessage::Kind::close ? "<close>" : m->text);
    return out;
  }
  live::OutgoingQueue queue;
};

}  // namespace dorv::testing
