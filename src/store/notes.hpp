#pragma once
// The notes store: the Note record, the creation routine shared by create_note and note
// generation, and the queries behind the notes commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "store/databases.hpp"
#include "store/retention.hpp"

namespace dorv::host {
class App;
}

namespace dorv::store {

struct Note {
  std::string id;
  std::string title;
  std::string content;
  std::optional<std::string> tags;
  std::string note_type;
  std::string status;
  std::optional<std::string> transcript;
  std::optional<std::int64_t> duration;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool favorite = false;
  bool archived = false;
  std::optional<std::string> color;
  std::optional<std::string> type_label;

  bool operator==(const Note&) const = default;
};

// The record as the pages see it: all fourteen keys in field order, null for what is absent.
ordered_json to_json(Note note);

// What a new note is made from; absent values take their defaults ("manual", "ready", now).
struct NewNote {
  std::string title;
  std::string content;
  std::optional<std::string> tags;
  std::optional<std::string> note_type;
  std::optional<std::string> status;
  std::optional<std::string> transcript;
  std::optional<std::int64_t> duration;
  std::optional<std::int64_t> created_at;
};

// Stores a new note under a fresh id and announces it with "notes:created" to every window.
// Safe from any thread: it serialises on the store's lock.
Result<Note> create_note(host::App& app, NotesDb& db, NewNote values);

// The changes of update_note: absent keeps a value; for color and type_label "" clears it.
struct NoteChanges {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> tags;
  std::optional<std::string> status;
  std::optional<std::string> transcript;
  std::optional<std::int64_t> duration;
  std::optional<bool> favorite;
  std::optional<bool> archived;
  std::optional<std::string> color;
  std::optional<std::string> type_label;
  std::optional<std::int64_t> created_at;
};

// Queries on a connection already locked by the caller. Lists come as the JSON array of Note
// records that the pages receive, newest createdAt first, built row by row.
namespace notes {
Status insert(sqlite::Connection& db, const Note& note);
Result<ordered_json> all(sqlite::Connection& db);
Result<ordered_json> search(sqlite::Connection& db, std::string_view query);
Result<ordered_json> filter(sqlite::Connection& db, const std::optional<std::string>& note_type,
                            const std::optional<std::string>& status);
Result<ordered_json> of_type(sqlite::Connection& db, std::string_view note_type);  // "automatic" or "manual"
// The same lists as the JSON text of that array (byte for byte dump_json of the value), written
// straight from the cells: no record or JSON value is made per row. What the list commands reply.
Result<std::string> all_text(sqlite::Connection& db);
Result<std::string> search_text(sqlite::Connection& db, std::string_view query);
Result<std::string> filter_text(sqlite::Connection& db, const std::optional<std::string>& note_type,
                                const std::optional<std::string>& status);
Result<std::string> of_type_text(sqlite::Connection& db, std::string_view note_type);
// Applies the changes (all or none) and reads the note back.
Result<Note> update(sqlite::Connection& db, const NoteChanges& changes, std::int64_t now);
Status remove(sqlite::Connection& db, std::string_view id);
Status clear(sqlite::Connection& db);
// Deletes the notes created more than `days` days before `now`; the number deleted.
// A day count of 0 or less means "keep everything".
Result<std::int64_t> cleanup(sqlite::Connection& db, std::int64_t days, std::int64_t now);
}  // namespace notes

}  // namespace dorv::store
