#include "store/notes.hpp"

#include <algorithm>
#include <atomic>

#include "host/app.hpp"
#include "core/json_text.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "store/record_json.hpp"

namespace dorv::store {
namespace {
using sqlite::Connection;
using sqlite::Statement;

#define DORV_NOTE_COLUMNS \
  "SELECT id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt, favorite, archived, color, typeLabel FROM notes"

constexpr const char* kAll = DORV_NOTE_COLUMNS " ORDER BY createdAt DESC";
constexpr const char* kById = DORV_NOTE_COLUMNS " WHERE id = ?1";
constexpr const char* kSearch =
    DORV_NOTE_COLUMNS " WHERE title LIKE ?1 OR content LIKE ?1 OR transcript LIKE ?1 ORDER BY createdAt DESC";
constexpr const char* kByType = DORV_NOTE_COLUMNS " WHERE noteType = ?1 ORDER BY createdAt DESC";
constexpr const char* kByStatus = DORV_NOTE_COLUMNS " WHERE status = ?1 ORDER BY createdAt DESC";
constexpr const char* kByTypeAndStatus = DORV_NOTE_COLUMNS " WHERE noteType = ?1 AND status = ?2 ORDER BY createdAt DESC";
constexpr const char* kAutomatic = DORV_NOTE_COLUMNS " WHERE noteType = 'automatic' ORDER BY createdAt DESC";
constexpr const char* kManual = DORV_NOTE_COLUMNS " WHERE noteType = 'manual' ORDER BY createdAt DESC";
#undef DORV_NOTE_COLUMNS

Result<Note> read_note(const Statement& s) {
  Note note;
  note.id = TRY(s.get<std::string>(0));
  note.title = TRY(s.get<std::string>(1));
  note.content = TRY(s.get<std::string>(2));
  note.tags = TRY(s.get<std::optional<std::string>>(3));
  note.note_type = TRY(s.get<std::string>(4));
  note.status = TRY(s.get<std::string>(5));
  note.transcript = TRY(s.get<std::optional<std::string>>(6));
  note.duration = TRY(s.get<std::optional<std::int64_t>>(7));
  note.created_at = TRY(s.get<std::int64_t>(8));
  note.updated_at = TRY(s.get<std::int64_t>(9));
  note.favorite = TRY(s.get<bool>(10));
  note.archived = TRY(s.get<bool>(11));
  note.color = TRY(s.get<std::optional<std::string>>(12));
  note.type_label = TRY(s.get<std::optional<std::string>>(13));
  return note;
}

// The cells of a whole-note row, in column order, as read_note reads them.
enum class Cell { text, optional_text, optional_integer, integer, boolean };
struct NoteField {
  std::string_view prefix;  // what goes before the value: the separator and the key
  Cell cell;
};
constexpr NoteField kNoteFields[] = {
    {R"({"id":)", Cell::text},
    {R"(,"title":)", Cell::text},
    {R"(,"content":)", Cell::text},
    {R"(,"tags":)", Cell::optional_text},
    {R"(,"noteType":)", Cell::text},
    {R"(,"status":)", Cell::text},
    {R"(,"transcript":)", Cell::optional_text},
    {R"(,"duration":)", Cell::optional_integer},
    {R"(,"createdAt":)", Cell::integer},
    {R"(,"updatedAt":)", Cell::integer},
    {R"(,"favorite":)", Cell::boolean},
    {R"(,"archived":)", Cell::boolean},
    {R"(,"color":)", Cell::optional_text},
    {R"(,"typeLabel":)", Cell::optional_text},
};

// One row as the JSON text of its Note; a cell read_note would refuse fails with the same error.
Status write_note(const Statement& s, std::string& out) {
  int index = 0;
  for (const NoteField& field : kNoteFields) {
    out += field.prefix;
    switch (field.cell) {
      case Cell::text: json_text::append_string(out, TRY(s.get<std::string_view>(index))); break;
      case Cell::optional_text:
        if (auto text = TRY(s.get<std::optional<std::string_view>>(index))) {
          json_text::append_string(out, *text);
        } else {
          json_text::append_null(out);
        }
        break;
      case Cell::optional_integer:
        if (auto value = TRY(s.get<std::optional<std::int64_t>>(index))) {
          json_text::append_integer(out, *value);
        } else {
          json_text::append_null(out);
        }
        break;
      case Cell::integer: json_text::append_integer(out, TRY(s.get<std::int64_t>(index))); break;
      case Cell::boolean: json_text::append_bool(out, TRY(s.get<bool>(index))); break;
    }
    ++index;
  }
  out += '}';
  return ok();
}

// The size of the last list written: the next one reserves about as much, so a list of
// thousands is written into one buffer instead of being copied on every growth.
std::atomic<std::size_t> g_last_list_size{0};

// A list of whole notes, as a value or as its text.
struct AsValue {
  template <class... Args>
  static Result<ordered_json> list(Connection& db, const char* sql, const Args&... args) {
    Statement statement = TRY(db.prepare(sql));
    TRY(statement.bind_all(args...));
    ordered_json out = ordered_json::array();
    while (TRY(statement.step())) out.push_back(to_json(TRY(read_note(statement))));
    return out;
  }
};

struct AsText {
  template <class... Args>
  static Result<std::string> list(Connection& db, const char* sql, const Args&... args) {
    Statement statement = TRY(db.prepare(sql));
    TRY(statement.bind_all(args...));
    std::string out;
    std::size_t hint = g_last_list_size.load(std::memory_order_relaxed);
    out.reserve(std::max<std::size_t>(256, hint + hint / 8));
    out += '[';
    bool first = true;
    while (TRY(statement.step())) {
      if (!first) out += ',';
      first = false;
      TRY(write_note(statement, out));
    }
    out += ']';
    g_last_list_size.store(out.size(), std::memory_order_relaxed);
    return out;
  }
};

template <class Form>
auto search_as(Connection& db, std::string_view query) {
  // Not escaped: "%" and "_" in the query keep their wildcard meaning.
  std::string pattern = "%" + std::string(query) + "%";
  return Form::list(db, kSearch, pattern);
}

template <class Form>
auto filter_as(Connection& db, const std::optional<std::string>& note_type, const std::optional<std::string>& status) {
  if (note_type && status) return Form::list(db, kByTypeAndStatus, *note_type, *status);
  if (note_type) return Form::list(db, kByType, *note_type);
  if (status) return Form::list(db, kByStatus, *status);
  return Form::list(db, kAll);
}

template <class Form>
auto of_type_as(Connection& db, std::string_view note_type) {
  return Form::list(db, note_type == "automatic" ? kAutomatic : kManual);
}

// Empty text clears the column, other text sets it, absent leaves it.
Status set_or_clear(Connection& db, const std::optional<std::string>& value, const char* clear_sql,
                    const char* set_sql, const std::string& id) {
  if (!value) return ok();
  if (value->empty()) {
    TRY(db.execute(clear_sql, id));
  } else {
    TRY(db.execute(set_sql, *value, id));
  }
  return ok();
}

}  // namespace

ordered_json to_json(Note note) {
  return RecordJson(14)
      .add("id", std::move(note.id))
      .add("title", std::move(note.title))
      .add("content", std::move(note.content))
      .add("tags", std::move(note.tags))
      .add("noteType", std::move(note.note_type))
      .add("status", std::move(note.status))
      .add("transcript", std::move(note.transcript))
      .add("duration", note.duration)
      .add("createdAt", note.created_at)
      .add("updatedAt", note.updated_at)
      .add("favorite", note.favorite)
      .add("archived", note.archived)
      .add("color", std::move(note.color))
      .add("typeLabel", std::move(note.type_label))
      .take();
}

namespace notes {

Status insert(Connection& db, const Note& n) {
  TRY(db.execute(
      "INSERT INTO notes (id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      n.id, n.title, n.content, n.tags, n.note_type, n.status, n.transcript, n.duration, n.created_at, n.updated_at));
  return ok();
}

Result<ordered_json> all(Connection& db) { return AsValue::list(db, kAll); }
Result<ordered_json> search(Connection& db, std::string_view query) { return search_as<AsValue>(db, query); }
Result<ordered_json> filter(Connection& db, const std::optional<std::string>& note_type,
                            const std::optional<std::string>& status) {
  return filter_as<AsValue>(db, note_type, status);
}
Result<ordered_json> of_type(Connection& db, std::string_view note_type) { return of_type_as<AsValue>(db, note_type); }

Result<std::string> all_text(Connection& db) { return AsText::list(db, kAll); }
Result<std::string> search_text(Connection& db, std::string_view query) { return search_as<AsText>(db, query); }
Result<std::string> filter_text(Connection& db, const std::optional<std::string>& note_type,
                                const std::optional<std::string>& status) {
  return filter_as<AsText>(db, note_type, status);
}
Result<std::string> of_type_text(Connection& db, std::string_view note_type) {
  return of_type_as<AsText>(db, note_type);
}

Result<Note> update(Connection& db, const NoteChanges& c, std::int64_t now) {
  // One transaction: a failing colour or label step must not leave the main update applied.
  return sqlite::in_transaction(db, [&](Connection& db) -> Result<Note> {
    TRY(db.execute("UPDATE notes SET title = COALESCE(?1, title), content = COALESCE(?2, content), "
                   "tags = COALESCE(?3, tags), status = COALESCE(?4, status), "
                   "transcript = COALESCE(?5, transcript), duration = COALESCE(?6, duration), "
                   "favorite = COALESCE(?7, favorite), archived = COALESCE(?8, archived), "
                   "createdAt = COALESCE(?9, createdAt), updatedAt = ?10 WHERE id = ?11",
                   c.title, c.content, c.tags, c.status, c.transcript, c.duration, c.favorite, c.archived,
                   c.created_at, now, c.id));
    TRY(set_or_clear(db, c.color, "UPDATE notes SET color = NULL WHERE id = ?1",
                     "UPDATE notes SET color = ?1 WHERE id = ?2", c.id));
    TRY(set_or_clear(db, c.type_label, "UPDATE notes SET typeLabel = NULL WHERE id = ?1",
                     "UPDATE notes SET typeLabel = ?1 WHERE id = ?2", c.id));
    return sqlite::query_one(db, kById, read_note, c.id);
  });
}

Status remove(Connection& db, std::string_view id) {
  TRY(db.execute("DELETE FROM notes WHERE id = ?1", id));
  return ok();
}

Status clear(Connection& db) {
  TRY(db.execute("DELETE FROM notes"));
  return ok();
}

Result<std::int64_t> cleanup(Connection& db, std::int64_t days, std::int64_t now) {
  auto cutoff = retention_cutoff(days, now);
  if (!cutoff) return 0;
  // The count and the delete see the same rows.
  return sqlite::in_transaction(db, [&](Connection& db) -> Result<std::int64_t> {
    auto ids = TRY(sqlite::read_id_column(db, "SELECT id FROM notes WHERE createdAt < ?1", *cutoff));
    TRY(db.execute("DELETE FROM notes WHERE createdAt < ?1", *cutoff));
    return static_cast<std::int64_t>(ids.size());
  });
}

}  // namespace notes

Result<Note> create_note(host::App& app, NotesDb& store, NewNote values) {
  auto lock = TRY(store.lock());
  Note note;
  note.id = uuid_v4();
  std::int64_t now = TRY(clock::now_ms());
  note.title = std::move(values.title);
  note.content = std::move(values.content);
  note.tags = std::move(values.tags);
  note.note_type = values.note_type.value_or("manual");
  note.status = values.status.value_or("ready");
  note.transcript = std::move(values.transcript);
  note.duration = values.duration;
  note.created_at = values.created_at.value_or(now);
  note.updated_at = now;
  TRY(notes::insert(*lock, note));
  (void)app.shell().emit("notes:created", to_json(note));
  return note;
}

}  // namespace dorv::store
