// Large replies kept for their page's fetch: once, to their own window, and not for ever.
#include "shell/reply_bodies.hpp"

#include <gtest/gtest.h>

namespace dorv::shell {
namespace {

TEST(ReplyBodies, ABodyIsTakenOnceAndOnlyByItsWindow) {
  ReplyBodies bodies;
  const std::string name = bodies.keep("notes", "[1,2,3]");
  EXPECT_EQ(bodies.take("main", name), std::nullopt);        // another window
  EXPECT_EQ(bodies.take("notes", name + "x"), std::nullopt);  // another name
  EXPECT_EQ(bodies.take("notes", name), "[1,2,3]");
  EXPECT_EQ(bodies.take("notes", name), std::nullopt);  // already taken
  EXPECT_EQ(bodies.size(), 0u);
}

TEST(ReplyBodies, NamesAreUnguessableAndDistinct) {
  ReplyBodies bodies;
  const std::string a = bodies.keep("notes", "a"), b = bodies.keep("notes", "b");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 36u);  // a random UUID: 122 bits a page cannot guess
  EXPECT_EQ(bodies.take("notes", b), "b");
  EXPECT_EQ(bodies.take("notes", a), "a");
}

TEST(ReplyBodies, AClosedWindowsAndUnfetchedBodiesAreLetGo) {
  ReplyBodies bodies;
  const auto start = ReplyBodies::Clock::now();
  const std::string old = bodies.keep("notes", "old", start);
  const std::string other = bodies.keep("main", "kept", start + ReplyBodies::kUnfetchedLimit);
  bodies.keep("help", "closed", start + ReplyBodies::kUnfetchedLimit);
  bodies.forget("help");
  EXPECT_EQ(bodies.size(), 2u);
  // The next keep, past the limit of the oldest, lets that one go and no other.
  const std::string fresh = bodies.keep("notes", "fresh", start + ReplyBodies::kUnfetchedLimit + std::chrono::seconds(1));
  EXPECT_EQ(bodies.take("notes", old), std::nullopt);
  EXPECT_EQ(bodies.take("main", other), "kept");
  EXPECT_EQ(bodies.take("notes", fresh), "fresh");
}

}  // namespace
}  // namespace dorv::shell
