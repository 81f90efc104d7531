/*
 * Runs the application's set-up on a fake application and checks which database stores it leaves
 * registered. A good run creates three files in the data folder and registers a store for each.
 * When something cannot be opened, set-up stops there with the error text, and the stores opened
 * earlier stay registered.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/setup.hpp"
#include "store/databases.hpp"
#include "support/test_support.hpp"

namespace dorv::store {
namespace {
namespace fs = std::filesystem;

TEST(SetupDatabases, OpensTheThreeFilesAndManagesTheirStores) {
  dorv::testing::FakeApp f;
  ASSERT_TRUE(app::setup_app(f.app));
  const fs::path& data = f.app->paths().data_dir;
  for (const char* file : {"notes.db", "resume.db", "conversations.db"}) EXPECT_TRUE(fs::exists(data / file)) << file;
  EXPECT_TRUE(f.app->state().get<NotesDb>());
  EXPECT_TRUE(f.app->state().get<ResumeDb>());
  EXPECT_TRUE(f.app->state().get<ConversationsDb>());
}

TEST(SetupDatabases, ADatabaseThatCannotBeOpenedFailsSetUpWithItsErrorText) {
  struct Case {
    const char* name;
    const char* broken;  // a file of the data folder; "" for the folder itself
    const char* error;
    int stores_before;  // how many stores were registered before the failure
  };
  // The counts follow the order of opening, notes, résumé, conversations: a broken
  // conversations.db is met after two stores are registered.
  const std::vector<Case> cases = {
      {"the data folder is a file", "", "Not a directory", 0},
      {"notes.db is not a database", "notes.db", "file is not a database", 0},
      {"resume.db is not a database", "resume.db", "file is not a database", 1},
      {"conversations.db is not a database", "conversations.db", "file is not a database", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dorv::testing::FakeApp f;
    const fs::path& data = f.app->paths().data_dir;
    // Just the parent is created, so that a plain file can take the data folder's own place in the
    // first case.
    fs::create_directories(data.parent_path());
    if (*c.broken) {
      fs::create_directories(data);
      // The file must have content, since SQLite takes an empty file for a new database.
      std::ofstream(data / c.broken) << std::string(1024, 'x');
    } else {
      std::ofstream(data) << "not a folder";
    }
    auto status = app::setup_app(f.app);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find(c.error), std::string::npos) << status.error();
    int registered = bool(f.app->state().get<NotesDb>()) + bool(f.app->state().get<ResumeDb>()) +
                     bool(f.app->state().get<ConversationsDb>());
    EXPECT_EQ(registered, c.stores_before);
  }
}

}  // namespace
}  // namespace dorv::store
