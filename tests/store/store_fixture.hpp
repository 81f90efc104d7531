#pragma once
// The stores on a real data folder in a temp directory, their commands on the fake shell, and a
// clock the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "store/commands.hpp"
#include "core/clock.hpp"
#include "store/databases.hpp"
#include "support/test_support.hpp"

namespace dorv::store::testing {

inline constexpr std::int64_t kNow = 1'750'000'000'000;  // a fixed "now", Unix ms

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ms = kNow;
    clock::set_source([this] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms.load()));
    });
    auto& data = f.app->paths().data_dir;
    notes = std::make_shared<NotesDb>(open_notes_db(data).value());
    conversations = std::make_shared<ConversationsDb>(open_conversations_db(data).value());
    f.app->state().manage(notes);
    f.app->state().manage(conversations);
    register_notes_commands(*f.dispatcher);
    register_conversation_commands(*f.dispatcher);
  }
  void TearDown() override { clock::set_source({}); }

  // The command's value; a failure fails the test.
  ordered_json ok(const std::string& command, json payload = json::object()) {
    auto reply = f.call(command, std::move(payload));
    EXPECT_TRUE(reply.answered) << command;
    EXPECT_TRUE(reply.result) << command << ": " << reply.result.error();
    return reply.result.value_or(ordered_json());
  }
  // The command's error text; a success fails the test.
  std::string error(const std::string& command, json payload = json::object()) {
    auto reply = f.call(command, std::move(payload));
    EXPECT_FALSE(reply.result) << command << " succeeded: " << dump_json(reply.result.value_or(nullptr));
    return reply.result ? std::string() : reply.result.error();
  }
  // Raw SQL on a store's own connection, for states the commands cannot make.
  template <class Db>
  void sql(Db& db, const char* text) {
    auto lock = db.lock();
    ASSERT_TRUE(lock) << lock.error();
    auto done = (*lock)->execute_batch(text);
    ASSERT_TRUE(done) << done.error();
  }
  // Moves the clock back before 1970.
  void clock_before_1970() { now_ms = -1000; }

  dorv::testing::FakeApp f;
  std::shared_ptr<NotesDb> notes;
  std::shared_ptr<ConversationsDb> conversations;
  std::atomic<std::int64_t> now_ms{kNow};
};

}  // namespace dorv::store::testing
