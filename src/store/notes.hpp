#pragma once
// The notes store: the Note record, the creation routine shared by create_note and note
// generation, and the queries behind the notes commands.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "store/databases.hpp"
#include "store/retention.hpp"

namespace dorv::host {
class App;
}

namespace dorv::store {

// The note record, a row a field: the member, its column (which is also the page's key), the kind
// of cell, and whether update_note may change it. The struct, the column list, the row reader, the
// record's JSON value and text, and update_note's arguments are all made from this table.
#define DORV_NOTE_FIELDS(FIELD)                            \
  FIELD(id, "id", text, fixed)                             \
  FIELD(title, "title", text, changes)                     \
  FIELD(content, "content", text, changes)                 \
  FIELD(tags, "tags", optional_text, changes)              \
  FIELD(note_type, "noteType", text, fixed)                \
  FIELD(status, "status", text, changes)                   \
  FIELD(transcript, "transcript", optional_text, changes)  \
  FIELD(duration, "duration", optional_integer, changes)   \
  FIELD(created_at, "createdAt", integer, changes)         \
  FIELD(updated_at, "updatedAt", integer, fixed)           \
  FIELD(favorite, "favorite", boolean, changes)            \
  FIELD(archived, "archived", boolean, changes)            \
  FIELD(color, "color", optional_text, changes)            \
  FIELD(type_label, "typeLabel", optional_text, changes)

enum class NoteCell { text, optional_text, optional_integer, integer, boolean };

// The type of a value the page sends for a cell, and the cell's type in the record.
template <NoteCell cell>
using NoteValue = std::conditional_t<cell == NoteCell::text || cell == NoteCell::optional_text, std::string,
                                     std::conditional_t<cell == NoteCell::boolean, bool, std::int64_t>>;
template <NoteCell cell>
using NoteCellType = std::conditional_t<cell == NoteCell::optional_text || cell == NoteCell::optional_integer,
                                        std::optional<NoteValue<cell>>, NoteValue<cell>>;

struct Note {
#define DORV_NOTE_MEMBER(member, key, cell, update) NoteCellType<NoteCell::cell> member{};
  DORV_NOTE_FIELDS(DORV_NOTE_MEMBER)
#undef DORV_NOTE_MEMBER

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

// The changes of update_note: the fields the table marks `changes`, each absent to keep its value;
// for color and type_label "" clears it.
struct NoteChanges {
  std::string id;
#define DORV_NOTE_CHANGE(member, key, cell, update) DORV_NOTE_CHANGE_##update(member, cell)
#define DORV_NOTE_CHANGE_changes(member, cell) std::optional<NoteValue<NoteCell::cell>> member;
#define DORV_NOTE_CHANGE_fixed(member, cell)
  DORV_NOTE_FIELDS(DORV_NOTE_CHANGE)
#undef DORV_NOTE_CHANGE
#undef DORV_NOTE_CHANGE_changes
#undef DORV_NOTE_CHANGE_fixed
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
