/*
 * Keeps the résumé and the context documents in two tables and builds the context text from them.
 * The résumé is a single row with id 1, while each context document gets a row and an id of its
 * own. The functions in the resume namespace work on a connection the caller has locked, and the
 * records they return carry the thumbnail but not the document's text. load_resume_context goes
 * the other way: it locks the store itself, reads only names and texts, and treats a failure as
 * missing content.
 */
#include "store/resume.hpp"

#include <sqlite3.h>

#include "store/thumbnail.hpp"

namespace dorv::store {
namespace {

using sqlite::Blob;
using sqlite::Statement;

// The fixed id 1 makes a second save collide with the first, and the conflict branch then
// overwrites the row. A new document without a thumbnail therefore also removes the old one's
// picture.
constexpr const char* kUpsertResume =
    "INSERT INTO resume (id, fileName, content, updatedAt, thumbnail) VALUES (1, ?1, ?2, ?3, ?4)\n"
    "         ON CONFLICT(id) DO UPDATE SET fileName = excluded.fileName, content = excluded.content, "
    "updatedAt = excluded.updatedAt, thumbnail = excluded.thumbnail";
constexpr const char* kSelectResume = "SELECT fileName, updatedAt, thumbnail FROM resume WHERE id = 1";
constexpr const char* kDeleteResume = "DELETE FROM resume WHERE id = 1";
constexpr const char* kInsertAttachment =
    "INSERT INTO context_attachments (fileName, content, updatedAt, thumbnail) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kSelectAttachments =
    "SELECT id, fileName, updatedAt, thumbnail FROM context_attachments ORDER BY id ASC";
constexpr const char* kDeleteAttachment = "DELETE FROM context_attachments WHERE id = ?1";
constexpr const char* kResumeContent = "SELECT content FROM resume WHERE id = 1";
constexpr const char* kAttachmentContents = "SELECT fileName, content FROM context_attachments ORDER BY id ASC";

// The column number differs between the two status queries, 2 for the résumé and 3 for an
// attachment, whose row starts with its id. Both must follow the column order of their SELECT.
Result<std::optional<std::string>> thumbnail_at(const Statement& row, int column) {
  return thumbnail_data_url(TRY(row.get<std::optional<Blob>>(column)));
}

// Keeps the key in the object with a null value, so the pages find "thumbnail" whether or not
// there is a picture.
ordered_json nullable(const std::optional<std::string>& text) { return text ? ordered_json(*text) : ordered_json(nullptr); }

}  // namespace

ordered_json to_json(const ResumeStatus& status) {
  ordered_json out = ordered_json::object();
  out["fileName"] = status.file_name;
  out["updatedAt"] = status.updated_at;
  out["thumbnail"] = nullable(status.thumbnail);
  return out;
}

ordered_json to_json(const ContextAttachment& attachment) {
  ordered_json out = ordered_json::object();
  out["id"] = attachment.id;
  out["fileName"] = attachment.file_name;
  out["updatedAt"] = attachment.updated_at;
  out["thumbnail"] = nullable(attachment.thumbnail);
  return out;
}

namespace resume {

Status save(sqlite::Connection& db, const ExtractedDocument& document) {
  TRY(db.execute(kUpsertResume, document.file_name, document.content, document.updated_at, document.thumbnail));
  return ok();
}

Result<std::optional<ResumeStatus>> status(sqlite::Connection& db) {
  auto rows = TRY(sqlite::query_all(db, kSelectResume, [](const Statement& row) -> Result<ResumeStatus> {
    return ResumeStatus{TRY(row.get<std::string>(0)), TRY(row.get<std::int64_t>(1)), TRY(thumbnail_at(row, 2))};
  }));
  // No row is a success holding an empty optional, which keeps "nothing stored" apart from a
  // failed read.
  if (rows.empty()) return std::optional<ResumeStatus>();
  return std::optional<ResumeStatus>(std::move(rows.front()));
}

Status clear(sqlite::Connection& db) {
  TRY(db.execute(kDeleteResume));
  return ok();
}

Result<std::int64_t> add_attachment(sqlite::Connection& db, const ExtractedDocument& document) {
  TRY(db.execute(kInsertAttachment, document.file_name, document.content, document.updated_at, document.thumbnail));
  // Read under the same lock as the INSERT, so the id is this row's.
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db.handle()));
}

Result<std::vector<ContextAttachment>> attachments(sqlite::Connection& db) {
  return sqlite::query_all(db, kSelectAttachments, [](const Statement& row) -> Result<ContextAttachment> {
    return ContextAttachment{TRY(row.get<std::int64_t>(0)), TRY(row.get<std::string>(1)),
                             TRY(row.get<std::int64_t>(2)), TRY(thumbnail_at(row, 3))};
  });
}

Status remove_attachment(sqlite::Connection& db, std::int64_t id) {
  TRY(db.execute(kDeleteAttachment, id));
  return ok();
}

}  // namespace resume

std::optional<std::string> load_resume_context(ResumeDb& store) {
  std::optional<std::string> resume_text;
  std::vector<std::pair<std::string, std::string>> documents;
  {
    // The lock covers only the two reads, so they see the same state of the store, and the text is
    // joined after it is released.
    auto lock = store.lock();
    if (!lock) return std::nullopt;
    auto text = sqlite::query_one(**lock, kResumeContent, [](const Statement& row) { return row.get<std::string>(0); });
    // A missing row and a failed read both leave resume_text empty, and the documents are still
    // read. A stored résumé with empty text does count, and yields its heading alone.
    if (text) resume_text = std::move(*text);
    auto rows = sqlite::query_all(**lock, kAttachmentContents,
                                  [](const Statement& row) -> Result<std::pair<std::string, std::string>> {
                                    return std::pair(TRY(row.get<std::string>(0)), TRY(row.get<std::string>(1)));
                                  });
    if (rows) documents = std::move(*rows);
  }

  std::vector<std::string> parts;
  if (resume_text) parts.push_back("User's CV/resume:\n" + *resume_text);
  for (const auto& [file_name, content] : documents)
    parts.push_back("Additional context document (" + file_name + "):\n" + content);
  if (parts.empty()) return std::nullopt;
  // The separator goes before each block but the first: a résumé "A" and a document b.txt holding
  // "B" give "User's CV/resume:\nA\n\nAdditional context document (b.txt):\nB". The check above
  // guarantees that a first block exists.
  std::string joined = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) joined += "\n\n" + parts[i];
  return joined;
}

}  // namespace dorv::store
