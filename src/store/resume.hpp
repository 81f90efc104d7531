#pragma once
// The résumé and the context documents: their records, the statements behind their commands, and
// the context text that the live session's instructions take in interview and meeting mode.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "store/databases.hpp"
#include "store/extract.hpp"

namespace dorv::store {

// The stored résumé as the pages see it; the thumbnail as a PNG data URL.
struct ResumeStatus {
  std::string file_name;
  std::int64_t updated_at = 0;
  std::optional<std::string> thumbnail;
};
ordered_json to_json(const ResumeStatus& status);  // fileName, updatedAt, thumbnail

// One stored context document as the pages see it (its text never goes back to them).
struct ContextAttachment {
  std::int64_t id = 0;
  std::string file_name;
  std::int64_t updated_at = 0;
  std::optional<std::string> thumbnail;
};
ordered_json to_json(const ContextAttachment& attachment);  // id, fileName, updatedAt, thumbnail

namespace resume {

// Stores the document as the one résumé, replacing every field of an earlier one.
Status save(sqlite::Connection& db, const ExtractedDocument& document);
// None when no résumé is stored.
Result<std::optional<ResumeStatus>> status(sqlite::Connection& db);
Status clear(sqlite::Connection& db);

// Stores a new context document; its id (ids only grow, none is used twice).
Result<std::int64_t> add_attachment(sqlite::Connection& db, const ExtractedDocument& document);
// In upload order.
Result<std::vector<ContextAttachment>> attachments(sqlite::Connection& db);
// Removing what is not there is not an error.
Status remove_attachment(sqlite::Connection& db, std::int64_t id);

}  // namespace resume

// "User's CV/resume:" and the résumé's text, then "Additional context document (name):" and the
// text of each document in upload order, the blocks one empty line apart. None when nothing is
// stored; a failed read counts as nothing stored and a poisoned store gives none. Never fails.
std::optional<std::string> load_resume_context(ResumeDb& store);

}  // namespace dorv::store
