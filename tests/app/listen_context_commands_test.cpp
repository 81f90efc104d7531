/*
 * Calls the clear_listen_context command on a fake app whose listen context store the fixture also
 * holds, so each test can prepare the store directly and look at it after the call.
 */
#include <gtest/gtest.h>

#include "live/listen_context.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

class ListenContextCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.register_all();
    // The app and the fixture share one store, so what the command clears is what the tests
    // inspect.
    f.app->state().manage(listen_context);
  }

  testing::FakeApp f;
  std::shared_ptr<live::ListenContextStore> listen_context = std::make_shared<live::ListenContextStore>();
};

TEST_F(ListenContextCommandsTest, ClearListenContextTwice) {
  (*listen_context->lock())->emplace(live::ListenContext{.mode = "interview"});
  // The second round finds the store already empty and must succeed in the same way, with a null
  // result.
  for (int i = 0; i < 2; ++i) {
    auto reply = f.call("clear_listen_context");
    ASSERT_TRUE(reply.result) << reply.result.error();
    EXPECT_EQ(*reply.result, nullptr);
  }
  EXPECT_FALSE((*listen_context->lock())->has_value());
}

TEST_F(ListenContextCommandsTest, ClearListenContextOnAPoisonedStore) {
  try {
    // The exception destroys this guard while the stack unwinds, which poisons the store. The
    // command must then report the error instead of clearing.
    auto held = listen_context->lock();
    throw std::runtime_error("a task failed while holding it");
  } catch (const std::runtime_error&) {
  }
  auto reply = f.call("clear_listen_context");
  ASSERT_FALSE(reply.result);
  EXPECT_EQ(reply.result.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace dorv::app
