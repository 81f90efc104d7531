/*
 * Runs the SQL behind the conversation commands and turns the rows into records, and the records
 * into JSON. Most changes to a conversation end in load, so the caller gets what the database now
 * holds rather than what was passed in. Steps that must succeed or fail together run inside
 * sqlite::in_transaction. Rows are read by column position, which ties the SELECT lists in load to
 * the two row readers and to the order of kNewMessageFields.
 */
#include "store/conversations.hpp"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/clock.hpp"
#include "core/random.hpp"
#include "core/record_fields.hpp"
#include "store/record_json.hpp"
#include "store/retention.hpp"

namespace dorv::store {
namespace {
using sqlite::Connection;
using sqlite::Statement;

// Columns 0 and 1 are the two ids; field number i of kNewMessageFields is column i + 2, so role is
// column 2 and model column 9. A field added or moved there needs the same change in load's SELECT
// and in insert_message.
Result<ConversationMessage> read_message(const Statement& s) {
  ConversationMessage m;
  m.id = TRY(s.get<std::string>(0));
  m.conversation_id = TRY(s.get<std::string>(1));
  // TRY inside the lambda would return from the lambda only, so a failed cell is carried out in
  // this variable and passed on after the walk.
  Status status = ok();
  every_field(kNewMessageFields, [&](const auto& field, std::size_t index) {
    using T = typename std::remove_cvref_t<decltype(field)>::Type;
    auto cell = s.get<T>(static_cast<int>(index) + 2);
    if (!cell) status = fail(cell.error());
    else m.*field.member = std::move(*cell);
    return status.has_value();
  });
  TRY(status);
  return m;
}

// The id is not among the columns; load sets it from its own argument, and the messages as well.
Result<Conversation> read_conversation_row(const Statement& s) {
  Conversation c;
  c.title = TRY(s.get<std::string>(0));
  c.type = TRY(s.get<std::string>(1));
  c.created_at = TRY(s.get<std::int64_t>(2));
  c.updated_at = TRY(s.get<std::int64_t>(3));
  c.total_tokens = TRY(s.get<std::int64_t>(4));
  c.note_ids = TRY(s.get<std::optional<std::string>>(5));
  c.tags = TRY(s.get<std::optional<std::string>>(6));
  c.pinned = TRY(s.get<bool>(7));
  return c;
}

Status insert_message(Connection& db, const std::string& id, const std::string& conversation_id,
                      const NewConversationMessage& m) {
  TRY(db.execute("INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp, tokensUsed, "
                 "audioUrl, imageUrl, model) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                 id, conversation_id, m.role, m.content, m.type, m.timestamp, m.tokens_used, m.audio_url, m.image_url,
                 m.model));
  return ok();
}

// The stored list of note ids; text that is not a JSON array of strings counts as empty.
std::vector<std::string> note_id_list(const std::optional<std::string>& stored) {
  std::vector<std::string> ids;
  if (!stored) return ids;
  // With exceptions switched off, malformed text gives a discarded value, which is not an array
  // and so ends in the empty list below.
  json parsed = json::parse(*stored, nullptr, false);
  if (!parsed.is_array()) return ids;
  for (const auto& element : parsed) {
    // One element of another kind drops the whole list: ["a", 1] gives no ids, not just "a".
    if (!element.is_string()) return {};
    ids.push_back(element.get<std::string>());
  }
  return ids;
}

// The conversation's keys in the order of its JSON object.
constexpr auto kConversationFields = std::tuple{
    field("id", &Conversation::id),
    field("title", &Conversation::title),
    field("type", &Conversation::type),
    field("createdAt", &Conversation::created_at),
    field("updatedAt", &Conversation::updated_at),
    field("totalTokens", &Conversation::total_tokens),
    field("noteIds", &Conversation::note_ids),
    field("tags", &Conversation::tags),
    field("pinned", &Conversation::pinned),
    field("messages", &Conversation::messages),
};

// A member as RecordJson takes it, the messages as their array.
template <class T>
T&& value_json(T&& value) {
  return std::forward<T>(value);
}

// For an rvalue vector of messages this non-template overload wins over the template above, so
// to_json(Conversation) can call value_json alike for each member.
ordered_json value_json(std::vector<ConversationMessage>&& messages) {
  ordered_json out = ordered_json::array();
  out.get_ref<ordered_json::array_t&>().reserve(messages.size());
  for (auto& m : messages) out.push_back(to_json(std::move(m)));
  return out;
}

}  // namespace

ordered_json to_json(ConversationMessage m) {
  RecordJson record(2 + field_count(kNewMessageFields));
  record.add("id", std::move(m.id)).add("conversationId", std::move(m.conversation_id));
  NewConversationMessage& fields = m;
  for_each_field(kNewMessageFields, [&](const auto& field) { record.add(field.key, std::move(fields.*field.member)); });
  return record.take();
}

ordered_json to_json(Conversation c) {
  RecordJson record(field_count(kConversationFields));
  for_each_field(kConversationFields, [&](const auto& field) { record.add(field.key, value_json(std::move(c.*field.member))); });
  return record.take();
}

namespace conversations {

// An unknown id fails in the first query, before any messages are read. An existing conversation
// without messages gives an empty list, not a failure.
Result<Conversation> load(Connection& db, const std::string& id) {
  Conversation c = TRY(sqlite::query_one(
      db, "SELECT title, type, createdAt, updatedAt, totalTokens, noteIds, tags, pinned FROM conversations WHERE id = ?1",
      read_conversation_row, id));
  c.id = id;
  c.messages = TRY(sqlite::query_all(db,
                                     "SELECT id, conversationId, role, content, type, timestamp, tokensUsed, audioUrl, "
                                     "imageUrl, model FROM conversation_messages WHERE conversationId = ?1 "
                                     "ORDER BY timestamp ASC",
                                     read_message, id));
  return c;
}

// The first query settles which conversations and in what order; each is then loaded with two
// more, so 100 conversations take 201 queries. If one load fails, the whole list fails.
Result<std::vector<Conversation>> list(Connection& db, const std::optional<std::string>& type) {
  auto ids = type ? TRY(sqlite::read_id_column(
                        db, "SELECT id FROM conversations WHERE type = ?1 ORDER BY pinned DESC, updatedAt DESC", *type))
                  : TRY(sqlite::read_id_column(db, "SELECT id FROM conversations ORDER BY pinned DESC, updatedAt DESC"));
  std::vector<Conversation> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(TRY(load(db, id)));
  return out;
}

Result<Conversation> create(Connection& db, const std::string& title, const std::string& type,
                            const std::optional<NewConversationMessage>& first) {
  std::string id = uuid_v4();
  std::int64_t now = TRY(clock::now_ms());
  // One transaction: a conversation is never left without the first message it was created with.
  return sqlite::in_transaction(db, [&](Connection& db) -> Result<Conversation> {
    TRY(db.execute("INSERT INTO conversations (id, title, type, createdAt, updatedAt, totalTokens, noteIds, tags, "
                   "pinned) VALUES (?1, ?2, ?3, ?4, ?5, 0, NULL, NULL, 0)",
                   id, title, type, now, now));
    if (first) {
      TRY(insert_message(db, uuid_v4(), id, *first));
      // The row was just inserted with a total of 0, so the first message's count can be set
      // rather than added.
      if (first->tokens_used)
        TRY(db.execute("UPDATE conversations SET totalTokens = ?1 WHERE id = ?2", *first->tokens_used, id));
    }
    std::int64_t count = TRY(sqlite::query_one(db, "SELECT COUNT(*) FROM conversations",
                                               [](const Statement& s) { return s.get<std::int64_t>(0); }));
    // The count includes the conversation just inserted: at 103 the three unpinned ones updated
    // longest ago go, and their messages with them through the cascade. Pinned ones are never
    // chosen, so the number left can stay above the cap.
    if (count > kConversationCap) {
      // The new conversation is spared: with 100 pinned ones the oldest unpinned would be itself.
      TRY(db.execute("DELETE FROM conversations WHERE id IN (SELECT id FROM conversations WHERE pinned = 0 "
                     "AND id <> ?2 ORDER BY updatedAt ASC LIMIT ?1)",
                     count - kConversationCap, id));
    }
    return load(db, id);
  });
}

Result<ConversationMessage> add_message(Connection& db, const std::string& conversation_id,
                                        const NewConversationMessage& m) {
  std::string id = uuid_v4();
  // One transaction: the message and the conversation's time and total move together.
  TRY(sqlite::in_transaction(db, [&](Connection& db) -> Status {
    // The message's foreign key makes this insert fail for an unknown conversation, so the update
    // below does not pass silently over a missing row.
    TRY(insert_message(db, id, conversation_id, m));
    std::int64_t now = TRY(clock::now_ms());
    // A message without a token count adds 0 but still moves updatedAt, which lifts the
    // conversation in list and delays its cleanup.
    TRY(db.execute("UPDATE conversations SET updatedAt = ?1, totalTokens = totalTokens + ?2 WHERE id = ?3", now,
                   m.tokens_used.value_or(0), conversation_id));
    return ok();
  }));
  // Built from the input without reading the row back; the base part comes first in the aggregate,
  // then the two ids.
  return ConversationMessage{m, id, conversation_id};
}

// An UPDATE that matches no row is no error in SQL, so for an unknown id it is the load that
// fails.
Result<Conversation> rename(Connection& db, const std::string& id, const std::string& title) {
  std::int64_t now = TRY(clock::now_ms());
  TRY(db.execute("UPDATE conversations SET title = ?1, updatedAt = ?2 WHERE id = ?3", title, now, id));
  return load(db, id);
}

Status remove(Connection& db, const std::string& id) {
  TRY(db.execute("DELETE FROM conversations WHERE id = ?1", id));
  return ok();
}

// updatedAt stays as it was, so an unpinned conversation returns to its old place in list, and
// cleanup may take it at once if it is old enough.
Result<Conversation> toggle_pin(Connection& db, const std::string& id) {
  TRY(db.execute("UPDATE conversations SET pinned = CASE WHEN pinned = 0 THEN 1 ELSE 0 END WHERE id = ?1", id));
  return load(db, id);
}

Result<Conversation> link_note(Connection& db, const std::string& id, const std::string& note_id) {
  return sqlite::in_transaction(db, [&](Connection& db) -> Result<Conversation> {
    // Read and written back in one transaction, since the new text is built from the stored one.
    // An unknown id fails here, before anything is written.
    auto stored = TRY(sqlite::query_one(db, "SELECT noteIds FROM conversations WHERE id = ?1",
                                        [](const Statement& s) { return s.get<std::optional<std::string>>(0); }, id));
    auto ids = note_id_list(stored);
    // A note already linked is not added twice, though updatedAt still moves.
    if (std::find(ids.begin(), ids.end(), note_id) == ids.end()) ids.push_back(note_id);
    std::string text = dump_json(json(ids));
    std::int64_t now = TRY(clock::now_ms());
    TRY(db.execute("UPDATE conversations SET noteIds = ?1, updatedAt = ?2 WHERE id = ?3", text, now, id));
    return load(db, id);
  });
}

// No cutoff means nothing is to be removed, and the database is not touched. Otherwise the result
// counts conversations, not their messages.
Result<std::int64_t> cleanup(Connection& db, std::int64_t days, std::int64_t now) {
  auto cutoff = retention_cutoff(days, now);
  if (!cutoff) return 0;
  return sqlite::in_transaction(db, [&](Connection& db) -> Result<std::int64_t> {
    // Must keep the same condition as the DELETE, as the returned count comes from this list. The
    // comparison is strict: a conversation updated exactly at the cutoff stays.
    auto ids = TRY(sqlite::read_id_column(db, "SELECT id FROM conversations WHERE updatedAt < ?1 AND pinned = 0", *cutoff));
    TRY(db.execute("DELETE FROM conversations WHERE updatedAt < ?1 AND pinned = 0", *cutoff));
    return static_cast<std::int64_t>(ids.size());
  });
}

}  // namespace conversations
}  // namespace dorv::store
