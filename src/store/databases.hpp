#pragma once
// The three database files of the data folder, opened and brought up to date at start-up, and
// the managed state that holds each connection behind its own poisoning mutex.
#include <filesystem>

#include "core/guarded.hpp"
#include "core/result.hpp"
#include "store/sqlite.hpp"

namespace dorv::store {

// Each opener creates the folder (0700) when needed, opens its file, sets the connection's
// pragmas, creates missing tables and adds the columns older files lack. Each step is complete
// in itself, so a failure part-way leaves a file that the next start finishes.
Result<sqlite::Connection> open_notes_db(const std::filesystem::path& data_dir);
Result<sqlite::Connection> open_resume_db(const std::filesystem::path& data_dir);
Result<sqlite::Connection> open_conversations_db(const std::filesystem::path& data_dir);

// The one connection to each file, for the whole run. lock() gives the connection, or fails with
// "poisoned lock: another task failed inside" once a holder left by an exception.
struct NotesDb : Guarded<sqlite::Connection> {
  using Guarded::Guarded;
};
struct ResumeDb : Guarded<sqlite::Connection> {
  using Guarded::Guarded;
};
struct ConversationsDb : Guarded<sqlite::Connection> {
  using Guarded::Guarded;
};

}  // namespace dorv::store
