/*
 * Opens the notes, resume and conversations databases through their openers and reads the outcome
 * back with SQL. The cases sit in tables that hold an opener as a function pointer, so one loop
 * body can serve the three databases. A test first prepares a folder (absent, with an older
 * schema, or broken), then calls the opener on it and compares columns, values or the error text.
 * Each case gets its own temporary folder, so no database state passes from one case to the next.
 */
#include "store/databases.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/test_support.hpp"

namespace dorv::store {
namespace {
namespace fs = std::filesystem;
using sqlite::Connection;
using Opener = Result<Connection> (*)(const fs::path&);

std::vector<std::string> columns(Connection& db, const std::string& table) {
  auto statement = db.prepare("PRAGMA table_info(" + table + ")");
  EXPECT_TRUE(statement) << statement.error();
  auto names = sqlite::table_columns(*statement);
  EXPECT_TRUE(names) << names.error();
  return *names;
}

// Turns the first column of a one-row query into text, so that checks can be plain string pairs.
// It tries optional text first, with SQL NULL written as "NULL", and falls back to a 64-bit
// integer if that read fails. A failed query is recorded as a test failure and gives an empty
// string, which lets the remaining checks run.
std::string text_of(Connection& db, const std::string& sql) {
  auto value = sqlite::query_one(db, sql, [](const sqlite::Statement& s) -> Result<std::string> {
    if (auto t = s.get<std::optional<std::string>>(0); t) return t->value_or("NULL");
    return std::to_string(*s.get<std::int64_t>(0));
  });
  EXPECT_TRUE(value) << sql << ": " << value.error();
  return value.value_or("");
}

// Order matters here. The last four names are those an upgrade adds to the oldest notes table, and
// SQLite puts an added column after the existing ones. A fresh table has to list them last too, or
// fresh and upgraded files would differ.
const std::vector<std::string> kNotesColumns = {"id", "title", "content", "tags", "noteType", "status", "transcript",
                                                "duration", "createdAt", "updatedAt", "favorite", "archived",
                                                "color", "typeLabel"};
// thumbnail comes last for the same reason: a resume table from before it existed gains it at the
// end.
const std::vector<std::string> kResumeColumns = {"id", "fileName", "content", "updatedAt", "thumbnail"};
const std::vector<std::string> kAttachmentColumns = {"id", "fileName", "content", "updatedAt", "thumbnail"};
const std::vector<std::string> kConversationColumns = {"id", "title", "type", "createdAt", "updatedAt",
                                                       "totalTokens", "noteIds", "tags", "pinned"};
const std::vector<std::string> kMessageColumns = {"id", "conversationId", "role", "content", "type",
                                                  "timestamp", "tokensUsed", "audioUrl", "imageUrl", "model"};

// One opener with the file it should create and, for each table in it, the columns expected in
// order.
struct FreshCase {
  const char* file;
  Opener open;
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
};

TEST(Databases, FreshFolderGetsEveryFileTableAndColumnInOrder) {
  const std::vector<FreshCase> cases = {
      {"notes.db", open_notes_db, {{"notes", kNotesColumns}}},
      {"resume.db", open_resume_db, {{"resume", kResumeColumns}, {"context_attachments", kAttachmentColumns}}},
      {"conversations.db",
       open_conversations_db,
       {{"conversations", kConversationColumns}, {"conversation_messages", kMessageColumns}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir tmp;
    // Neither "a" nor "b" exists yet, so the opener has to create the whole chain of folders.
    fs::path data = tmp.path() / "a" / "b";
    auto db = c.open(data);
    ASSERT_TRUE(db) << db.error();
    for (const auto& [table, expected] : c.tables) EXPECT_EQ(columns(*db, table), expected) << table;
    EXPECT_TRUE(fs::exists(data / c.file));
    // SQLite keeps the -wal and -shm files beside the database while a connection in WAL mode is
    // open, so these checks must run while db is alive.
    EXPECT_TRUE(fs::exists(data / (std::string(c.file) + "-wal")));
    EXPECT_TRUE(fs::exists(data / (std::string(c.file) + "-shm")));
    EXPECT_EQ(text_of(*db, "PRAGMA journal_mode"), "wal");
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: full access for the owner,
    // none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// An older file and what it should become: old_schema is run as a batch to build it, then the
// opener upgrades it and the checks query the result.
struct MigrationCase {
  const char* name;
  const char* file;
  Opener open;
  const char* old_schema;  // with one row of data
  const char* table;
  std::vector<std::string> expected_columns;
  std::vector<std::pair<std::string, std::string>> checks;  // query -> value after the upgrade
};

TEST(Databases, OlderFilesAreUpgradedAndKeepTheirRows) {
  // The cases start from different stages, so the upgrade has to add just what is lacking. A table
  // with favorite and archived gains color and typeLabel. A column the current schema does not
  // know stays in its place with its data: 'x' and 'yes' read back as "xyes". The last case looks
  // at the added context_attachments table while the resume row must still count as 1.
  const std::vector<MigrationCase> cases = {
      {"notes of the first version",
       "notes.db",
       open_notes_db,
       "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', content TEXT NOT NULL DEFAULT '',"
       " tags TEXT, noteType TEXT NOT NULL DEFAULT 'manual', status TEXT NOT NULL DEFAULT 'ready', transcript TEXT,"
       " duration INTEGER, createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL);"
       "INSERT INTO notes (id, title, content, createdAt, updatedAt) VALUES ('n1', 'Kept', 'body', 5, 6);",
       "notes",
       kNotesColumns,
       {{"SELECT title || '/' || content || '/' || createdAt FROM notes WHERE id = 'n1'", "Kept/body/5"},
        {"SELECT favorite FROM notes", "0"},
        {"SELECT archived FROM notes", "0"},
        {"SELECT color FROM notes", "NULL"},
        {"SELECT typeLabel FROM notes", "NULL"}}},
      {"notes with favourites but no colour",
       "notes.db",
       open_notes_db,
       "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', content TEXT NOT NULL DEFAULT '',"
       " tags TEXT, noteType TEXT NOT NULL DEFAULT 'manual', status TEXT NOT NULL DEFAULT 'ready', transcript TEXT,"
       " duration INTEGER, createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL,"
       " favorite INTEGER NOT NULL DEFAULT 0, archived INTEGER NOT NULL DEFAULT 0);"
       "INSERT INTO notes (id, createdAt, updatedAt, favorite) VALUES ('n1', 1, 1, 1);",
       "notes",
       kNotesColumns,
       {{"SELECT favorite FROM notes WHERE id = 'n1'", "1"}, {"SELECT color FROM notes", "NULL"}}},
      {"notes with a column of another version",
       "notes.db",
       open_notes_db,
       "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', content TEXT NOT NULL DEFAULT '',"
       " tags TEXT, noteType TEXT NOT NULL DEFAULT 'manual', status TEXT NOT NULL DEFAULT 'ready', transcript TEXT,"
       " duration INTEGER, createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL, extra TEXT,"
       " favorite TEXT, archived INTEGER NOT NULL DEFAULT 0, color TEXT, typeLabel TEXT);"
       "INSERT INTO notes (id, createdAt, updatedAt, extra, favorite) VALUES ('n1', 1, 1, 'x', 'yes');",
       "notes",
       {"id", "title", "content", "tags", "noteType", "status", "transcript", "duration", "createdAt", "updatedAt",
        "extra", "favorite", "archived", "color", "typeLabel"},
       {{"SELECT extra || favorite FROM notes", "xyes"}}},
      {"resume without thumbnail or attachments",
       "resume.db",
       open_resume_db,
       "CREATE TABLE resume (id INTEGER PRIMARY KEY CHECK (id = 1), fileName TEXT NOT NULL, content TEXT NOT NULL,"
       " updatedAt INTEGER NOT NULL);"
       "INSERT INTO resume VALUES (1, 'cv.pdf', 'text', 7);",
       "resume",
       kResumeColumns,
       {{"SELECT fileName || content || updatedAt FROM resume", "cv.pdftext7"},
        {"SELECT thumbnail FROM resume", "NULL"},
        {"SELECT COUNT(*) FROM context_attachments", "0"}}},
      {"resume with thumbnail but no attachments",
       "resume.db",
       open_resume_db,
       "CREATE TABLE resume (id INTEGER PRIMARY KEY CHECK (id = 1), fileName TEXT NOT NULL, content TEXT NOT NULL,"
       " updatedAt INTEGER NOT NULL, thumbnail BLOB);"
       "INSERT INTO resume VALUES (1, 'cv.pdf', 'text', 7, NULL);",
       "context_attachments",
       kAttachmentColumns,
       {{"SELECT COUNT(*) FROM resume", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    {
      // The inner scope ends this connection before the opener gets the same file.
      auto old = Connection::open(tmp.path() / c.file);
      ASSERT_TRUE(old) << old.error();
      ASSERT_TRUE(old->execute_batch(c.old_schema));
    }
    auto db = c.open(tmp.path());
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(columns(*db, c.table), c.expected_columns);
    for (const auto& [query, value] : c.checks) EXPECT_EQ(text_of(*db, query), value) << query;
    // Opening again finds an up-to-date file and changes nothing.
    std::string schema = text_of(*db, "SELECT group_concat(sql, ';') FROM sqlite_master");
    // Replaces the first connection in db, so that the second opening does not run beside it.
    db = Connection::open(tmp.path() / "unused.db");
    auto again = c.open(tmp.path());
    ASSERT_TRUE(again) << again.error();
    // sqlite_master holds the CREATE text of the schema, so equal strings mean that the second
    // opening altered no table. Automatic indexes have NULL there, which group_concat skips.
    EXPECT_EQ(text_of(*again, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
  }
}

// SQLite leaves foreign key enforcement off by default and sets it per connection, so a cascade
// from conversations to messages works only if it is switched on for the connection in use.
TEST(Databases, DeletingAConversationDeletesItsMessages) {
  testing::TempDir tmp;
  auto db = open_conversations_db(tmp.path());
  ASSERT_TRUE(db) << db.error();
  // The columns left out, such as totalTokens and pinned, must accept NULL or have a default, or
  // the batch would stop at the first insert.
  ASSERT_TRUE(db->execute_batch(
      "INSERT INTO conversations (id, title, type, createdAt, updatedAt) VALUES ('c1', 't', 'ask', 1, 1);"
      "INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp)"
      " VALUES ('m1', 'c1', 'user', 'hi', 'text', 1);"
      "DELETE FROM conversations WHERE id = 'c1';"));
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM conversation_messages"), "0");
}

TEST(Databases, ASecondResumeRowIsRefused) {
  testing::TempDir tmp;
  auto db = open_resume_db(tmp.path());
  ASSERT_TRUE(db) << db.error();
  // The table is still empty, so id 2 cannot clash with an existing key; the refusal comes from
  // the CHECK alone.
  auto inserted = db->execute("INSERT INTO resume (id, fileName, content, updatedAt) VALUES (?1, 'a', 'b', 1)", 2);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error(), "CHECK constraint failed: id = 1");
}

TEST(Databases, OpenFailuresCarryTheFileSystemOrEngineText) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& data);
    const char* error_part;
  };
  // The preparations write all three file names where a file is concerned, so the same one serves
  // whichever opener runs next. The 4096 bytes of 'z' give SQLite a full header to read, and it
  // does not match its format.
  const std::vector<Case> cases = {
      {"the folder is a file", [](const fs::path& data) { std::ofstream(data) << "x"; }, "Not a directory"},
      {"the file is not a database",
       [](const fs::path& data) {
         fs::create_directories(data);
         for (const char* f : {"notes.db", "resume.db", "conversations.db"})
           std::ofstream(data / f) << std::string(4096, 'z');
       },
       "file is not a database"},
      {"the file is a folder",
       [](const fs::path& data) {
         for (const char* f : {"notes.db", "resume.db", "conversations.db"}) fs::create_directories(data / f);
       },
       "unable to open database file"},
  };
  for (const auto& c : cases) {
    // Three faults times three openers make nine openings, each in a new folder because prepare
    // leaves its damage behind.
    for (Opener open : {open_notes_db, open_resume_db, open_conversations_db}) {
      SCOPED_TRACE(c.name);
      testing::TempDir tmp;
      fs::path data = tmp.path() / "data";
      c.prepare(data);
      auto db = open(data);
      ASSERT_FALSE(db);
      // Looks for a part of the message, so text around the system's or SQLite's own words does
      // not matter.
      EXPECT_NE(db.error().find(c.error_part), std::string::npos) << db.error();
    }
  }
}

}  // namespace
}  // namespace dorv::store
