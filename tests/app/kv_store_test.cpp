/*
 * Checks the JSON key-value store and the file writer. A store opened by name lives in the app's
 * data folder and is shared by later opens of that name; set changes memory and save puts it on
 * disk. The writer is also tested alone, on success and on failure.
 */
#include "app/kv_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.hpp"

namespace dorv::app {
namespace {

namespace fs = std::filesystem;

TEST(KvStore, OneStorePerFileForTheWholeRun) {
  testing::FakeApp f;
  auto first = open_kv_store(*f.app, "a.json");
  auto again = open_kv_store(*f.app, "a.json");
  auto other = open_kv_store(*f.app, "b.json");
  ASSERT_TRUE(first && again && other);
  // The same name must give the same object: with two objects, a value set through one handle
  // would not be seen through the other.
  EXPECT_EQ(first->get(), again->get());
  EXPECT_NE(first->get(), other->get());

  (*first)->set("k", 1);
  EXPECT_EQ((*again)->get("k"), json(1)) << "a value set during the run is what later reads see";
  EXPECT_EQ((*other)->get("k"), std::nullopt);
  EXPECT_FALSE(fs::exists(f.app->paths().data_dir / "a.json")) << "set alone writes nothing";

  ASSERT_TRUE((*first)->save());
  std::ifstream in(f.app->paths().data_dir / "a.json");
  EXPECT_EQ(json::parse(in), json({{"k", 1}}));
}

TEST(KvStore, RefusesNamesOutsideTheDataFolder) {
  testing::FakeApp f;
  // A name must be one plain file name: empty text, the dot entries, any path with a separator and
  // absolute paths are refused with an error.
  for (const char* name : {"", ".", "..", "../escape.json", "sub/file.json", "/etc/passwd"}) {
    auto store = open_kv_store(*f.app, name);
    ASSERT_FALSE(store) << name;
    EXPECT_NE(store.error().find("invalid store file name"), std::string::npos) << store.error();
  }
}

TEST(KvStore, GetReturnsACopy) {
  testing::TempDir dir;
  KvStore store(dir.path() / "s.json");
  store.set("k", {{"a", 1}});
  // Changing the returned value must not reach the store, which changes through set.
  auto copy = store.get("k");
  (*copy)["a"] = 2;
  EXPECT_EQ(store.get("k"), json({{"a", 1}}));
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoTemporary) {
  testing::TempDir dir;
  auto path = dir.path() / "f.json";
  // The old text is much longer than the new, so writing over it without truncation would leave x
  // characters behind.
  std::ofstream(path) << std::string(10'000, 'x');
  ASSERT_TRUE(write_file_atomically(path, "{}\n"));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{}\n");
  // One entry in the folder means that just f.json remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomically, MissingFolderIsAnError) {
  testing::TempDir dir;
  auto st = write_file_atomically(dir.path() / "missing" / "f.json", "{}");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("No such file or directory"), std::string::npos) << st.error();
}

}  // namespace
}  // namespace dorv::app
