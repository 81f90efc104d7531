#include "store/notes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/app.hpp"
#include "core/json_text.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "core/record_fields.hpp"
#include "shell/emit.hpp"
#include "store/record_json.hpp"

namespace dorv::store {
namespace {
using sqlite::Connection;
using sqlite::Statement;

// The note's keys, which are also its columns, in the order of its JSON object.
constexpr auto kNoteFields = std::tuple{
    field("id", &Note::id),
    field("title", &Note::title),
    field("content", &Note::content),
    field("tags", &Note::tags),
    field("noteType", &Note::note_type),
    field("status", &Note::status),
    field("transcript", &Note::transcript),
    field("duration", &Note::duration),
    field("createdAt", &Note::created_at),
    field("updatedAt", &Note::updated_at),
    field("favorite", &Note::favorite),
    field("archived", &Note::archived),
    field("color", &Note::color),
    field("typeLabel", &Note::type_label),
};

// Every column in field order, from the notes table, then `rest`.
std::string select_notes(std::string_view rest) {
  std::string sql = "SELECT ";
  const char* separator = "";
  for_each_field(kNoteFields, [&](const auto& field) {
    sql += std::exchange(separator, ", ");
    sql += field.key;
  });
  sql += " FROM notes";
  sql += rest;
  return sql;
}

const std::string kAll = select_notes(" ORDER BY createdAt DESC");
const std::string kById = select_notes(" WHERE id = ?1");
const std::string kSearch =
    select_notes(" WHERE title LIKE ?1 OR content LIKE ?1 OR transcript LIKE ?1 ORDER BY createdAt DESC");
const std::string kByType = select_notes(" WHERE noteType = ?1 ORDER BY createdAt DESC");
const std::string kByStatus = select_notes(" WHERE status = ?1 ORDER BY createdAt DESC");
const std::string kByTypeAndStatus = select_notes(" WHERE noteType = ?1 AND status = ?2 ORDER BY createdAt DESC");
const std::string kAutomatic = select_notes(" WHERE noteType = 'automatic' ORDER BY createdAt DESC");
const std::string kManual = select_notes(" WHERE noteType = 'manual' ORDER BY createdAt DESC");

Result<Note> read_note(const Statement& s) {
  Note note;
  Status status = ok();
  every_field(kNoteFields, [&](const auto& field, std::size_t index) {
    using T = typename std::remove_cvref_t<decltype(field)>::Type;
    auto cell = s.get<T>(static_cast<int>(index));
    if (!cell) {
      status = fail(cell.error());
      return false;
    }
    note.*field.member = std::move(*cell);
    return true;
  });
  TRY(status);
  return note;
}

// What goes before each value of a record's text: the separator and the key.
const std::vector<std::string> kNotePrefixes = [] {
  std::vector<std::string> prefixes;
  for_each_field(kNoteFields, [&](const auto& field) {
    prefixes.push_back(fmt::format("{}\"{}\":", prefixes.empty() ? "{" : ",", field.key));
  });
  return prefixes;
}();

// One cell as JSON text, read as a view where the record holds text.
template <class T>
Status append_cell(const Statement& s, int index, std::string& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    json_text::append_string(out, TRY(s.get<std::string_view>(index)));
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (auto text = TRY(s.get<std::optional<std::string_view>>(index))) json_text::append_string(out, *text);
    else json_text::append_null(out);
  } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    if (auto value = TRY(s.get<std::optional<std::int64_t>>(index))) json_text::append_integer(out, *value);
    else json_text::append_null(out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    json_text::append_integer(out, TRY(s.get<std::int64_t>(index)));
  } else {
    static_assert(std::is_same_v<T, bool>);
    json_text::append_bool(out, TRY(s.get<bool>(index)));
  }
  return ok();
}

// One row as the JSON text of its Note; a cell read_note would refuse fails with the same error.
Status write_note(const Statement& s, std::string& out) {
  Status status = ok();
  every_field(kNoteFields, [&](const auto& field, std::size_t index) {
    using T = typename std::remove_cvref_t<decltype(field)>::Type;
    out += kNotePrefixes[index];
    status = append_cell<T>(s, static_cast<int>(index), out);
    return status.has_value();
  });
  TRY(status);
  out += '}';
  return ok();
}

// The database's size in bytes, about what a list of every note takes as text.
Result<std::size_t> database_size(Connection& db) {
  Statement size = TRY(db.prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()"));
  if (!TRY(size.step())) return std::size_t{0};
  return static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(size.get<std::int64_t>(0))));
}

// A list of whole notes as the JSON text of the array.
template <class... Args>
Result<std::string> list(Connection& db, std::string_view sql, const Args&... args) {
  Statement statement = TRY(db.prepare(sql));
  TRY(statement.bind_all(args...));
  std::string out;
  // Room for the whole list from the start: grown by doubling, a list of ten thousand notes was
  // copied a dozen times into fresh memory, half the command's time.
  out.reserve(TRY(database_size(db)));
  out += "[";
  bool first = true;
  while (TRY(statement.step())) {
    if (!first) out += ',';
    first = false;
    TRY(write_note(statement, out));
  }
  out += ']';
  return out;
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
  RecordJson record(field_count(kNoteFields));
  for_each_field(kNoteFields, [&](const auto& field) { record.add(field.key, std::move(note.*field.member)); });
  return record.take();
}

namespace notes {

Status insert(Connection& db, const Note& n) {
  TRY(db.execute(
      "INSERT INTO notes (id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      n.id, n.title, n.content, n.tags, n.note_type, n.status, n.transcript, n.duration, n.created_at, n.updated_at));
  return ok();
}

Result<std::string> all_text(Connection& db) { return list(db, kAll); }

Result<std::string> one_text(Connection& db, std::string_view id) {
  std::string array = TRY(list(db, kById, id));
  // The id is the primary key: the array holds one note or none.
  return array.size() > 2 ? array.substr(1, array.size() - 2) : std::string("null");
}

Result<std::string> search_text(Connection& db, std::string_view query) {
  // Not escaped: "%" and "_" in the query keep their wildcard meaning.
  std::string pattern = "%" + std::string(query) + "%";
  return list(db, kSearch, pattern);
}

Result<std::string> filter_text(Connection& db, const std::optional<std::string>& note_type,
                                const std::optional<std::string>& status) {
  if (note_type && status) return list(db, kByTypeAndStatus, *note_type, *status);
  if (note_type) return list(db, kByType, *note_type);
  if (status) return list(db, kByStatus, *status);
  return list(db, kAll);
}

Result<std::string> of_type_text(Connection& db, std::string_view note_type) {
  return list(db, note_type == "automatic" ? kAutomatic : kManual);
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
  shell::emit_or_log(app.shell(), "notes:created", to_json(note));
  return note;
}

}  // namespace dorv::store
