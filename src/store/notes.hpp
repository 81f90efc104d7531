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

// A note as stored and as the pages see it. Its columns are its JSON keys (kNoteFields in
// notes.cpp).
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

// The record as the pages see it: every key in field order, null for what is absent.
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

// The changes of update_note, each absent to keep its value; for color and type_label "" clears it.
// The id, note type and updatedAt are not the page's to change.
struct NoteChanges {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> tags;
  std::optional<std::string> status;
  std::optional<std::string> transcript;
  std::optional<std::int64_t> duration;
  std::optional<std::int64_t> created_at;
  std::optional<bool> favorite;
  std::optional<bool> archived;
  std::optional<std::string> color;
  std::optional<std::string> type_label;
};

// Queries on a connection already locked by the caller. Lists come as the JSON text of the array
// of Note records that the pages receive (byte for byte dump_json of that array), newest createdAt
// first, written straight from the cells: no record or JSON value is made per row.
namespace notes {
Status insert(sqlite::Connection& db, const Note& note);
Result<std::string> all_text(sqlite::Connection& db);
Result<std::string> search_text(sqlite::Connection& db, std::string_view query);
// One note as its JSON text, or "null" when there is none with that id.
Result<std::string> one_text(sqlite::Connection& db, std::string_view id);
Result<std::string> filter_text(sqlite::Connection& db, const std::optional<std::string>& note_type,
                                const std::optional<std::string>& status);
Result<std::string> of_type_text(sqlite::Connection& db, std::string_view note_type);  // "automatic" or "manual"
// Applies the changes (all or none) and reads the note back.
Result<Note> update(sqlite::Connection& db, const NoteChanges& changes, std::int64_t now);
Status remove(sqlite::Connection& db, std::string_view id);
Status clear(sqlite::Connection& db);
// Deletes the notes created more than `days` days before `now`; the number deleted.
// A day count of 0 or less means "keep everything".
Result<std::int64_t> cleanup(sqlite::Connection& db, std::int64_t days, std::int64_t now);
}  // namespace notes

}  // namespace dorv::store
