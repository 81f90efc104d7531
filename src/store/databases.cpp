#include "store/databases.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/paths.hpp"

namespace dorv::store {
namespace {
using sqlite::Connection;

Result<Connection> open_in(const std::filesystem::path& data_dir, const char* file_name) {
  TRY(ensure_private_dir(data_dir));
  return Connection::open(data_dir / file_name);
}

// Every notes list scans and sorts the whole table (it has no index): keep the sorter's scratch
// space in memory and give the page cache room for some thousands of notes, so a list does not
// go back to the file for every page. Nothing stored depends on these.
Status tune_for_scans(Connection& db) {
  return db.execute_batch("PRAGMA temp_store = MEMORY; PRAGMA cache_size = -16384");
}

// The pragma answers with the mode now in force; a file that is not a database fails here first.
Status set_wal(Connection& db) {
  auto statement = TRY(db.prepare("PRAGMA journal_mode = WAL"));
  while (TRY(statement.step())) {
  }
  return ok();
}

Result<std::vector<std::string>> columns_of(Connection& db, const char* pragma) {
  auto statement = TRY(db.prepare(pragma));
  return sqlite::table_columns(statement);
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Status add_missing(Connection& db, const std::vector<std::string>& names, std::string_view column, const char* alter) {
  if (has(names, column)) return ok();
  TRY(db.execute(alter));
  return ok();
}

constexpr const char* kCreateNotes = R"(CREATE TABLE IF NOT EXISTS notes (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  tags TEXT,
  noteType TEXT NOT NULL DEFAULT 'manual',
  status TEXT NOT NULL DEFAULT 'ready',
  transcript TEXT,
  duration INTEGER,
  createdAt INTEGER NOT NULL,
  updatedAt INTEGER NOT NULL
);)";

constexpr const char* kCreateResume = R"(CREATE TABLE IF NOT EXISTS resume (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  fileName TEXT NOT NULL,
  content TEXT NOT NULL,
  updatedAt INTEGER NOT NULL
);)";

constexpr const char* kCreateContextAttachments = R"(CREATE TABLE IF NOT EXISTS context_attachments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  fileName TEXT NOT NULL,
  content TEXT NOT NULL,
  updatedAt INTEGER NOT NULL,
  thumbnail BLOB
);)";

constexpr const char* kCreateConversations = R"(CREATE TABLE IF NOT EXISTS conversations (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  type TEXT NOT NULL,
  createdAt INTEGER NOT NULL,
  updatedAt INTEGER NOT NULL,
  totalTokens INTEGER NOT NULL DEFAULT 0,
  noteIds TEXT,
  tags TEXT,
  pinned INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS conversation_messages (
  id TEXT PRIMARY KEY,
  conversationId TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  type TEXT NOT NULL,
  timestamp INTEGER NOT NULL,
  tokensUsed INTEGER,
  audioUrl TEXT,
  imageUrl TEXT,
  model TEXT
);
CREATE INDEX IF NOT EXISTS idx_conversation_messages_conv ON conversation_messages(conversationId);)";

}  // namespace

Result<Connection> open_notes_db(const std::filesystem::path& data_dir) {
  Connection db = TRY(open_in(data_dir, "notes.db"));
  TRY(set_wal(db));
  TRY(tune_for_scans(db));
  TRY(db.execute_batch(kCreateNotes));
  // Read once: every check below uses this list, never a fresh one after an ALTER.
  auto names = TRY(columns_of(db, "PRAGMA table_info(notes)"));
  TRY(add_missing(db, names, "favorite", "ALTER TABLE notes ADD COLUMN favorite INTEGER NOT NULL DEFAULT 0"));
  TRY(add_missing(db, names, "archived", "ALTER TABLE notes ADD COLUMN archived INTEGER NOT NULL DEFAULT 0"));
  TRY(add_missing(db, names, "color", "ALTER TABLE notes ADD COLUMN color TEXT"));
  TRY(add_missing(db, names, "typeLabel", "ALTER TABLE notes ADD COLUMN typeLabel TEXT"));
  return db;
}

Result<Connection> open_resume_db(const std::filesystem::path& data_dir) {
  Connection db = TRY(open_in(data_dir, "resume.db"));
  TRY(set_wal(db));
  TRY(db.execute_batch(kCreateResume));
  auto names = TRY(columns_of(db, "PRAGMA table_info(resume)"));
  TRY(add_missing(db, names, "thumbnail", "ALTER TABLE resume ADD COLUMN thumbnail BLOB"));
  TRY(db.execute_batch(kCreateContextAttachments));
  return db;
}

Result<Connection> open_conversations_db(const std::filesystem::path& data_dir) {
  Connection db = TRY(open_in(data_dir, "conversations.db"));
  TRY(set_wal(db));
  // Deleting a conversation takes its messages with it through the cascade.
  TRY(db.execute_batch("PRAGMA foreign_keys = ON"));
  TRY(db.execute_batch(kCreateConversations));
  return db;
}

}  // namespace dorv::store
