#pragma once
// The conversation store: records, and the queries behind the conversation commands, run on a
// connection the caller has locked.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "store/conversation_message.hpp"
#include "store/sqlite.hpp"

namespace dorv::store {

// A stored message: what was handed in, and where it is kept. Its JSON object has the id and
// conversationId first, then the keys of kNewMessageFields.
struct ConversationMessage : NewConversationMessage {
  std::string id;
  std::string conversation_id;

  bool operator==(const ConversationMessage&) const = default;
};

struct Conversation {
  std::string id;
  std::string title;
  std::string type;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t total_tokens = 0;
  std::optional<std::string> note_ids;  // the text of a JSON array, handed on as text
  std::optional<std::string> tags;
  bool pinned = false;
  std::vector<ConversationMessage> messages;  // timestamp ascending
};

ordered_json to_json(ConversationMessage message);
ordered_json to_json(Conversation conversation);

inline constexpr std::int64_t kConversationCap = 100;

namespace conversations {
// One conversation with its messages; "Query returned no rows" for an unknown id.
Result<Conversation> load(sqlite::Connection& db, const std::string& id);
// Pinned first, then most recently updated first; every message of each.
Result<std::vector<Conversation>> list(sqlite::Connection& db, const std::optional<std::string>& type);
// Stores the conversation and its first message whole (or nothing), then applies the cap.
Result<Conversation> create(sqlite::Connection& db, const std::string& title, const std::string& type,
                            const std::optional<NewConversationMessage>& first);
// Appends a message and moves the conversation's updatedAt and token total, together.
Result<ConversationMessage> add_message(sqlite::Connection& db, const std::string& conversation_id,
                                        const NewConversationMessage& message);
Result<Conversation> rename(sqlite::Connection& db, const std::string& id, const std::string& title);
Status remove(sqlite::Connection& db, const std::string& id);
Result<Conversation> toggle_pin(sqlite::Connection& db, const std::string& id);
Result<Conversation> link_note(sqlite::Connection& db, const std::string& id, const std::string& note_id);
// Removes the unpinned conversations last updated more than `days` days before `now`.
// A day count of 0 or less keeps everything.
Result<std::int64_t> cleanup(sqlite::Connection& db, std::int64_t days, std::int64_t now);
}  // namespace conversations

}  // namespace dorv::store
