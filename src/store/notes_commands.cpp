/*
 * Connects the pages' note commands to the queries in the notes namespace by registering handlers
 * by name on the dispatcher. A handler decodes its arguments, reaches the notes store, runs the
 * query and answers; the first failing step ends it with that error. Reading commands pass on the
 * JSON text that the query wrote from the rows, while writing commands return a JSON value and
 * announce the change with a notes event. That event goes out with the store's lock still held, so
 * no other holder can change the notes between the write and its announcement.
 */
#include "store/commands.hpp"

#include <tuple>
#include <type_traits>

#include "core/record_fields.hpp"
#include "host/dispatcher.hpp"
#include "core/clock.hpp"
#include "shell/emit.hpp"
#include "store/notes.hpp"

namespace dorv::store {
namespace {
using host::Call;

// The arguments of update_note beside its id: the note's keys that the page may change.
constexpr auto kNoteChangeFields = std::tuple{
    field("title", &NoteChanges::title),
    field("content", &NoteChanges::content),
    field("tags", &NoteChanges::tags),
    field("status", &NoteChanges::status),
    field("transcript", &NoteChanges::transcript),
    field("duration", &NoteChanges::duration),
    field("createdAt", &NoteChanges::created_at),
    field("favorite", &NoteChanges::favorite),
    field("archived", &NoteChanges::archived),
    field("color", &NoteChanges::color),
    field("typeLabel", &NoteChanges::type_label),
};

// A read-only list command: lock, query, answer with the list's text as written from the rows.
template <class Query>
host::SyncTextHandler list_command(Query query) {
  // The query is captured by value because the handler runs after this call has returned. The text
  // is complete before the lock is released, so it shows the notes at one moment.
  return [query](Call& c) -> Result<shell::JsonText> {
    auto lock = TRY(c.lock_state<NotesDb>("state"));
    return shell::JsonText{TRY(query(c, *lock))};
  };
}

}  // namespace

void register_notes_commands(host::Dispatcher& d) {
  d.add_sync_text("get_notes", list_command([](Call&, sqlite::Connection& db) { return notes::all_text(db); }));
  d.add_sync_text("get_automatic_notes",
                  list_command([](Call&, sqlite::Connection& db) { return notes::of_type_text(db, "automatic"); }));
  d.add_sync_text("get_manual_notes",
                  list_command([](Call&, sqlite::Connection& db) { return notes::of_type_text(db, "manual"); }));

  // Arguments are decoded before the store is locked, as in every command.
  d.add_sync_text("search_notes", [](Call& c) -> Result<shell::JsonText> {
    // An empty query becomes the pattern "%%", which any title matches, so the list comes back
    // unfiltered.
    auto query = TRY(c.arg<std::string>("query"));
    auto lock = TRY(c.lock_state<NotesDb>("state"));
    return shell::JsonText{TRY(notes::search_text(*lock, query))};
  });

  // A window that edits one note loads that note alone, not the whole list.
  d.add_sync_text("get_note", [](Call& c) -> Result<shell::JsonText> {
    auto id = TRY(c.arg<std::string>("id"));
    auto lock = TRY(c.lock_state<NotesDb>("state"));
    // An unknown id is not an error here: the answer is then the JSON text "null".
    return shell::JsonText{TRY(notes::one_text(*lock, id))};
  });

  // Both filters are optional and combine with AND: noteType "manual" with status "ready" must
  // match both columns, one alone filters by its own column, and with neither the answer equals
  // that of get_notes.
  d.add_sync_text("filter_notes", [](Call& c) -> Result<shell::JsonText> {
    auto note_type = TRY(c.opt<std::string>("noteType"));
    auto status = TRY(c.opt<std::string>("status"));
    auto lock = TRY(c.lock_state<NotesDb>("state"));
    return shell::JsonText{TRY(notes::filter_text(*lock, note_type, status))};
  });

  d.add_sync("create_note", [](Call& c) -> Result<ordered_json> {
    NewNote values;
    values.title = TRY(c.arg<std::string>("title"));
    values.content = TRY(c.arg<std::string>("content"));
    values.tags = TRY(c.opt<std::string>("tags"));
    values.note_type = TRY(c.opt<std::string>("noteType"));
    values.status = TRY(c.opt<std::string>("status"));
    values.transcript = TRY(c.opt<std::string>("transcript"));
    values.duration = TRY(c.opt<std::int64_t>("duration"));
    values.created_at = TRY(c.opt<std::int64_t>("createdAt"));
    // create_note locks the store itself, so the store is fetched here without its lock.
    auto store = TRY(c.state<NotesDb>("state"));
    return to_json(TRY(create_note(c.app(), *store, std::move(values))));
  });

  d.add_sync("update_note", [](Call& c) -> Result<ordered_json> {
    NoteChanges changes;
    changes.id = TRY(c.arg<std::string>("id"));
    Status decoded = ok();
    // Each argument is decoded with the type inside its member's optional, so duration is read as
    // an integer and favorite as a bool. The first bad argument is kept in decoded, and returning
    // false ends the walk before anything is written.
    every_field(kNoteChangeFields, [&](const auto& field, std::size_t) {
      using T = typename std::remove_cvref_t<decltype(field)>::Type::value_type;
      auto value = c.opt<T>(field.key);
      if (!value) decoded = fail(value.error());
      else changes.*field.member = std::move(*value);
      return decoded.has_value();
    });
    TRY(decoded);
    auto lock = TRY(c.lock_state<NotesDb>("state"));
    std::int64_t now = TRY(clock::now_ms());
    // The note is read back inside the update's transaction, so the caller and the event both get
    // the stored values, including the fields the request left out.
    auto note = to_json(TRY(notes::update(*lock, changes, now)));
    shell::emit_or_log(c.app().shell(), "notes:updated", note);
    return note;
  });

  d.add_sync("delete_note", [](Call& c) -> Result<ordered_json> {
    auto id = TRY(c.arg<std::string>("id"));
    auto lock = TRY(c.lock_state<NotesDb>("state"));
    TRY(notes::remove(*lock, id));
    // Deleting an id that has no row succeeds as well, so the event does not prove that a note was
    // there.
    shell::emit_or_log(c.app().shell(), "notes:deleted", ordered_json{{"id", id}});
    return nullptr;
  });

  d.add_sync("clear_all_notes", [](Call& c) -> Result<ordered_json> {
    auto lock = TRY(c.lock_state<NotesDb>("state"));
    TRY(notes::clear(*lock));
    shell::emit_or_log(c.app().shell(), "notes:cleared", ordered_json::object());
    return nullptr;
  });

  d.add_sync("cleanup_old_notes", [](Call& c) -> Result<ordered_json> {
    auto days = TRY(c.arg<std::int64_t>("autoDeleteDays"));
    auto lock = TRY(c.lock_state<NotesDb>("state"));
    // 0 (or less) is the "never" setting: nothing is examined or removed, so nothing to announce.
    if (days <= 0) return 0;
    std::int64_t now = TRY(clock::now_ms());
    // A run that finds nothing old enough still announces its count of 0.
    auto count = TRY(notes::cleanup(*lock, days, now));
    shell::emit_or_log(c.app().shell(), "notes:cleanup", ordered_json{{"count", count}});
    return count;
  });
}

}  // namespace dorv::store
