/*
 * Drives the process-wide logger through configure and the level calls, then reads its file back
 * from a temporary folder. The file is read while the logger is still configured, so a line has to
 * be there once its call returns. Each fixture test ends with a reset, which keeps one test's
 * settings out of the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/log.hpp"
#include "support/test_support.hpp"

namespace dorv {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the logger is reset while dir still
  // exists.
  void TearDown() override { log::reset(); }
  testing::TempDir dir;
  std::filesystem::path file() const { return dir.path() / "logs" / "dorv.log"; }
  void configure(std::size_t cap = 40'000) {
    log::Config c;
    c.to_stdout = false;
    c.file = file();
    c.max_file_bytes = cap;
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(log::configure(c));
  }
};

TEST_F(LogTest, LineFormatIsUtcWithLevelAndTarget) {
  // One day plus 3661 seconds gives 2 January at 01:01:01.
  EXPECT_EQ(log::format_line(log::Level::warn, "app_lib::shortcuts", "hello", 86'400 + 3'661),
            "[1970-01-02][01:01:01][WARN][app_lib::shortcuts] hello\n");
  EXPECT_EQ(log::format_line(log::Level::error, "app_lib", "x", 1'700'000'000),
            "[2023-11-14][22:13:20][ERROR][app_lib] x\n");
  EXPECT_EQ(log::format_line(log::Level::info, "t", "m", 0), "[1970-01-01][00:00:00][INFO][t] m\n");
}

TEST_F(LogTest, NothingBeforeConfigureAndOnlyInfoAndAbove) {
  log::info("app_lib", "too early");
  configure();
  log::error("app_lib", "e {}", 1);
  log::warn("app_lib", "w");
  log::info("app_lib::resume", "i");
  log::debug("app_lib", "d");
  std::string text = read_file(file());
  EXPECT_EQ(text.find("too early"), std::string::npos);
  EXPECT_NE(text.find("[ERROR][app_lib] e 1\n"), std::string::npos);
  EXPECT_NE(text.find("[WARN][app_lib] w\n"), std::string::npos);
  EXPECT_NE(text.find("[INFO][app_lib::resume] i\n"), std::string::npos);
  EXPECT_EQ(text.find("[DEBUG]"), std::string::npos);
}

TEST_F(LogTest, FileNeverPassesTheCapAndKeepsTheNewestLines) {
  configure();
  for (int i = 0; i < 2000; ++i) {
    // Each line takes 90 bytes, so 2000 of them come to 180,000, over four times the cap.
    log::info("app_lib", "line {:05} {}", i, std::string(40, 'x'));
    ASSERT_LE(std::filesystem::file_size(file()), 40'000u);
  }
  std::string text = read_file(file());
  EXPECT_NE(text.find("line 01999"), std::string::npos);
  EXPECT_EQ(text.find("line 00000"), std::string::npos);
  // Only one file remains in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(LogTest, ReopeningAppendsAndCountsTheExistingSize) {
  configure(200);
  log::info("a", "{}", std::string(100, 'a'));
  configure(200);
  // Each line is 133 bytes, so both together would pass 200. The size left by the first configure
  // has to count for the old line to go.
  log::info("b", "{}", std::string(100, 'b'));
  EXPECT_LE(std::filesystem::file_size(file()), 200u);
  EXPECT_EQ(read_file(file()).find('a'), std::string::npos);
}

TEST_F(LogTest, UnwritableFolderFailsConfigure) {
  // The temporary stream closes at once, leaving a regular file where configure needs a folder.
  std::ofstream(dir.path() / "blocker") << "file";
  log::Config c;
  c.to_stdout = false;
  c.file = dir.path() / "blocker" / "dorv.log";
  EXPECT_FALSE(log::configure(c));
}

}  // namespace
}  // namespace dorv
