/*
 * Checks the core helpers with literal inputs and exact results: the poisoning lock, the
 * millisecond clock, UUIDs, text encodings, UTF-8 handling, errno texts, folder paths and detached
 * processes. Fallible calls return a result that is tested before it is dereferenced, and many
 * failures are compared by their message, so rewording an error breaks tests here. The clock
 * source, the XDG variables and the list of child processes belong to the whole process, so a test
 * that changes them can affect those that run after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/clock.hpp"
#include "core/encoding.hpp"
#include "core/guarded.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/random.hpp"
#include "core/utf8.hpp"
#include "support/test_support.hpp"

namespace dorv {
namespace {

using namespace std::chrono;

TEST(Guarded, ExceptionInsidePoisonsEveryLaterLock) {
  Guarded<int> g(1);
  {
    // The inner scope releases this guard before the next lock is taken, and shows that a normal
    // exit leaves the value usable.
    auto lock = g.lock();
    // lock() may hold an error instead of a guard, hence the check before the double dereference:
    // one star for the guard, one for the int.
    ASSERT_TRUE(lock);
    **lock = 2;
  }
  EXPECT_FALSE(g.poisoned());
  EXPECT_THROW(
      {
        auto lock = g.lock();
        **lock = 3;
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  // The throw destroyed the guard during unwinding. The state lasts: the next lock() returns an
  // error rather than a guard over a half-changed value.
  EXPECT_TRUE(g.poisoned());
  auto again = g.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(Guarded, LockTakenDuringUnwindingOfAnotherExceptionStillPoisonsOnlyOnItsOwnExit) {
  // A lock taken and released normally inside a catch block must not poison.
  Guarded<int> g(0);
  try {
    throw std::runtime_error("outer");
  } catch (...) {
    // In the handler the outer exception already counts as caught, so std::uncaught_exceptions()
    // is 0, although the exception object still exists.
    auto lock = g.lock();
    ASSERT_TRUE(lock);
  }
  EXPECT_FALSE(g.poisoned());
}

TEST(Clock, MillisecondsAreTruncatedAndBefore1970Fails) {
  struct Case {
    system_clock::time_point at;
    std::optional<std::int64_t> expected;
  };
  // The first case is 1000.999999 ms and must give 1000, where rounding would give 1001. Zero is
  // still valid; one second earlier is an error, not a negative number.
  std::vector<Case> cases = {
      {system_clock::time_point(seconds(1) + nanoseconds(999'999)), 1000},
      {system_clock::time_point(seconds(1'700'000'000) + milliseconds(123) + microseconds(999)), 1'700'000'000'123},
      {system_clock::time_point(seconds(0)), 0},
      {system_clock::time_point(-seconds(1)), std::nullopt},
  };
  for (const auto& c : cases) {
    // The source refers to an element of `cases`, so it must not be called once that vector is
    // gone.
    clock::set_source([&] { return c.at; });
    auto now = clock::now_ms();
    if (c.expected) {
      ASSERT_TRUE(now) << now.error();
      EXPECT_EQ(*now, *c.expected);
    } else {
      ASSERT_FALSE(now);
      EXPECT_EQ(now.error(), "second time provided was later than self");
    }
  }
  // An empty source brings back the real clock, which the next line confirms with a bound that
  // already lies in the past.
  clock::set_source({});
  EXPECT_GT(*clock::now_ms(), 1'700'000'000'000);
}

TEST(Uuid, VersionFourLowercaseAndUnique) {
  // The third group starts with the version digit 4. The fourth starts with 8, 9, a or b because
  // the top two bits of the variant are 10.
  std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Encoding, Z85KnownVectorRoundTripAndErrors) {
  std::vector<std::uint8_t> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(*z85_encode(hello), "HelloWorld");
  EXPECT_EQ(*z85_decode("HelloWorld"), hello);
  auto key = random_bytes(16);
  ASSERT_TRUE(key);
  auto text = z85_encode(*key);
  ASSERT_TRUE(text);
  // Z85 turns each 4 bytes into 5 characters, so 16 bytes give 20.
  EXPECT_EQ(text->size(), 20u);
  EXPECT_EQ(*z85_decode(*text), *key);
  // Three bytes are no multiple of 4, and the four characters on the next line no multiple of 5.
  // The quote case has a valid length of 10 and fails on its character alone.
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(z85_decode("abcd"));
  EXPECT_FALSE(z85_decode("Hell\"World"));
  EXPECT_FALSE(z85_decode("%%%%%"));  // above 2^32
}

TEST(Encoding, Base64Table) {
  struct Case {
    std::string plain, encoded;
  };
  for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64_encode(c.plain), c.encoded);
    auto back = base64_decode(c.encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), c.plain);
  }
  EXPECT_EQ(base64_decode("Zm8").value(), (std::vector<std::uint8_t>{'f', 'o'}));  // unpadded
  EXPECT_FALSE(base64_decode("Zm9v!"));
  // One Base64 character carries 6 bits, too few for a byte.
  EXPECT_FALSE(base64_decode("Z"));
}

TEST(Utf8, ValidityLossyAndTruncation) {
  EXPECT_TRUE(utf8::is_valid("r\xC3\xA9sum\xC3\xA9"));
  // In order: a cut sequence, an overlong NUL, the surrogate U+D800, U+110000 just past the limit,
  // and a byte that UTF-8 never uses.
  for (std::string bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"}) {
    EXPECT_FALSE(utf8::is_valid(bad)) << bad.size();
    EXPECT_TRUE(utf8::is_valid(utf8::to_valid_lossy(bad)));
  }
  // The literal is split because "\xFFb" would be read as one hex escape.
  EXPECT_EQ(utf8::to_valid_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // The limit counts characters: two of them take three bytes here, and the accented letter stays
  // whole.
  EXPECT_EQ(utf8::truncate_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(utf8::count_chars("h\xC3\xA9llo"), 5u);
}

TEST(Utf8, TrimBothEndsOnly) {
  EXPECT_EQ(utf8::trim(" \t\r\n\v\f a b \xe2\x80\x83"), "a b");
  EXPECT_EQ(utf8::trim("\xe3\x80\x80"), "");
  EXPECT_EQ(utf8::trim("\xc3\xa9"), "\xc3\xa9");  // not white space
  EXPECT_EQ(utf8::trim("\xe2\x80\x8b" "x"), "\xe2\x80\x8b" "x");  // zero-width space is not White_Space
  // An invalid byte is no white space, and a cut sequence at the end is read no further than the text.
  EXPECT_EQ(utf8::trim(" \xFF "), "\xFF");
  EXPECT_EQ(utf8::trim("a \xE2\x80"), "a \xE2\x80");
}

TEST(Utf8, CodePointsAndWords) {
  std::string text = "\xC3\xA9\xE2\x80\x83\xF0\x9F\x98\x80\xE2\x82" "a";
  std::vector<char32_t> points;
  // The loop has no step of its own: next_code_point moves i forward, and must do so on invalid
  // bytes too or the loop would not end.
  for (std::size_t i = 0; i < text.size();) points.push_back(utf8::next_code_point(text, i));
  // The cut three-byte sequence reads as one U+FFFD per byte.
  EXPECT_EQ(points, (std::vector<char32_t>{0xE9, 0x2003, 0x1F600, 0xFFFD, 0xFFFD, 'a'}));
  std::string back;
  for (char32_t c : {char32_t(0xE9), char32_t(0x1F600), char32_t(0xD800), char32_t(0x110000)}) utf8::append_code_point(back, c);
  EXPECT_EQ(back, "\xC3\xA9\xF0\x9F\x98\x80");  // surrogates and values past U+10FFFF are dropped
  // Leading, trailing and doubled white space yields no empty words, and the ideographic and
  // no-break spaces separate words as well.
  EXPECT_EQ(utf8::split_words("\u3000one\u00a0two  three\n"), (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_EQ(utf8::to_lower("\xC3\x89T\xC3\x89 \xCE\xA3"), "\xC3\xA9t\xC3\xA9 \xCF\x83");
}

TEST(OsError, TextCarriesTheNumber) { EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)"); }

TEST(Paths, FromXdgVariablesAndPrivateFolders) {
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "d").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir.path() / "s").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir.path() / "r").c_str(), 1);
  // The identifier is appended under the data and state folders, but a runtime folder taken from
  // the environment is used as it is.
  auto p = AppPaths::from_environment("com.dorv.app");
  EXPECT_EQ(p.data_dir, dir.path() / "d/com.dorv.app");
  EXPECT_EQ(p.log_dir, dir.path() / "s/com.dorv.app/logs");
  EXPECT_EQ(p.runtime_dir, dir.path() / "r");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  p = AppPaths::from_environment("com.dorv.app");
  EXPECT_EQ(p.data_dir.filename(), "com.dorv.app");
  EXPECT_TRUE(p.data_dir.is_absolute());
  // The fallback name carries the user id, so two users do not share one folder under /tmp.
  EXPECT_EQ(p.runtime_dir, std::filesystem::path("/tmp/com.dorv.app-" + std::to_string(::getuid())));

  auto folder = dir.path() / "a/b";
  // Neither "a" nor "b" exists yet, so the missing parent has to be created too.
  ASSERT_TRUE(ensure_private_dir(folder));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(ensure_private_dir(dir.path() / "file"));
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_STATE_HOME");
}

TEST(Paths, PrivateFolderThroughALink) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path own = dir.path() / "own", file = dir.path() / "file", foreign = dir.path() / "foreign";
  fs::create_directory(own);
  // Starting from 0755 makes the later check for 0700 prove that the mode was tightened.
  fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(file) << "x";
  fs::create_directory(foreign);
  // Giving a folder to another user needs root, so for other users the loop skips that case.
  const bool can_chown = ::getuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;

  struct Case {
    const char* name;
    fs::path target;
    FolderLink policy;
    const char* error;  // empty: accepted
  };
  // For a dangling link the message is "File exists" because mkdir finds the link's own name
  // taken. Each text needs to be only a part of the error.
  const std::vector<Case> cases = {
      {"link to a folder of ours", own, FolderLink::follow, ""},
      {"link to a file", file, FolderLink::follow, "Not a directory (os error 20)"},
      {"link to nothing", dir.path() / "missing", FolderLink::follow, "File exists"},
      {"link where links are refused", own, FolderLink::refuse, " is not a directory"},
      {"link to a folder of another user", foreign, FolderLink::follow, " belongs to another user"},
  };
  for (const auto& c : cases) {
    if (c.target == foreign && !can_chown) continue;
    fs::path link = dir.path() / "data";
    // This removes the link and not its target, and does nothing on the first pass.
    fs::remove(link);
    fs::create_symlink(c.target, link);
    auto st = ensure_private_dir(link, c.policy);
    if (!*c.error) {
      EXPECT_TRUE(st) << c.name << ": " << st.error();
      struct stat target {};
      ASSERT_EQ(::stat(c.target.c_str(), &target), 0);
      EXPECT_EQ(target.st_mode & 0777, 0700u) << c.name << ": the folder it leads to is made private";
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_THAT(st.error(), ::testing::HasSubstr(c.error)) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(link)) << c.name << ": the link itself stays";
  }
}

TEST(SpawnDetached, StartsLeavesNoZombieAndReportsStartFailure) {
  testing::TempDir dir;
  auto marker = dir.path() / "ran";
  ASSERT_TRUE(spawn_detached("/bin/sh", {"-c", "touch '" + marker.string() + "'"}));
  // The intermediate child was reaped inside spawn_detached: we have no child left to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The program is not waited for, so its marker may appear late: up to 200 checks 10 ms apart,
  // about two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));

  // A program that cannot be started is reported to the caller with the system's own error, even
  // though it would have run detached.
  auto missing = spawn_detached("/nonexistent/program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace dorv
