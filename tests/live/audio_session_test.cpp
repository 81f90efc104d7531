#include "live/audio_session.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/guarded.hpp"

namespace dorv::live {
namespace {

// Copies share the list and the flag, so the test sees what a gate sends through its own copy.
struct Sender {
  std::shared_ptr<std::vector<std::string>> sent = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<bool> open = std::make_shared<bool>(true);
};
// The defaults describe a running session, number 7; each case changes one thing.
struct Record {
  bool is_active = true;
  bool is_paused = false;
  std::optional<Sender> ws_sender = Sender{};
  std::optional<std::chrono::steady_clock::time_point> last_audio_at;
  std::uint64_t session_id = 7;
};
struct State : Guarded<Record> {};

auto queue_text = [](const Sender& s, std::string frame) {
  if (!*s.open) return false;
  s.sent->push_back(std::move(frame));
  return true;
};
auto queue_close = [](const Sender& s) { s.sent->push_back("<close>"); };

TEST(AudioSession, GateByRecord) {
  struct Case {
    std::string name;
    std::function<void(Record&)> set;
    std::optional<std::uint64_t> session;
    AudioGate::Kind kind;
  };
  // Without a session number the number check is skipped; 6 against the record's 7 means the
  // caller's session was replaced.
  const std::vector<Case> cases = {
      {"active", [](Record&) {}, std::nullopt, AudioGate::Kind::send},
      {"own session", [](Record&) {}, 7, AudioGate::Kind::send},
      {"replaced session", [](Record&) {}, 6, AudioGate::Kind::inactive},
      {"inactive", [](Record& r) { r.is_active = false; }, std::nullopt, AudioGate::Kind::inactive},
      {"paused", [](Record& r) { r.is_paused = true; }, std::nullopt, AudioGate::Kind::paused},
      {"no sender", [](Record& r) { r.ws_sender.reset(); }, std::nullopt, AudioGate::Kind::no_sender},
  };
  for (const auto& c : cases) {
    State state;
    // The guard is a temporary and ends with this statement, leaving the lock free for the
    // admission.
    c.set(state.lock().value().get());
    auto gate = admit_audio_chunk(state, queue_text, c.session);
    EXPECT_EQ(gate.kind, c.kind) << c.name;
    auto& r = state.lock().value().get();
    EXPECT_EQ(r.last_audio_at.has_value(), c.kind == AudioGate::Kind::send) << c.name;
    if (c.kind == AudioGate::Kind::send) {
      EXPECT_TRUE(gate.send("f"));
      EXPECT_EQ(*r.ws_sender->sent, std::vector<std::string>{"f"});
      *r.ws_sender->open = false;
      // The sender closed after admission, so the gate must pass on the refusal of each send.
      EXPECT_FALSE(gate.send("g"));
    }
  }
}

TEST(AudioSession, EndAndBrokenLock) {
  State state;
  auto at = audio_session_at_end(state, queue_close);
  ASSERT_TRUE(at.active);
  at.queue_close();
  EXPECT_EQ(*state.lock().value()->ws_sender->sent, std::vector<std::string>{"<close>"});
  EXPECT_TRUE(audio_session_active(state, 7));
  EXPECT_FALSE(audio_session_active(state, 8));

  state.lock().value()->ws_sender.reset();
  at = audio_session_at_end(state, queue_close);
  EXPECT_TRUE(at.active);
  // With no sender the session is still active but `queue_close` is empty, so callers test it
  // before calling.
  EXPECT_FALSE(at.queue_close);

  // Unwinding through the held guard breaks the lock for good, so this comes last.
  try {
    auto lock = state.lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(admit_audio_chunk(state, queue_text).kind, AudioGate::Kind::broken);
  EXPECT_FALSE(audio_session_active(state));
  EXPECT_FALSE(audio_session_at_end(state, queue_close).active);
}

}  // namespace
}  // namespace dorv::live
