/*
 * Registers the commands through which pages read and change stored conversations. Each handler
 * decodes its arguments, locks the conversations database, calls the matching store function and
 * returns the result as JSON. Those that change data also emit an event, so other windows can
 * follow. A failing step returns its error at once, so the event goes out only after the store
 * call has succeeded.
 */
#include "store/commands.hpp"
#include "host/dispatcher.hpp"
#include "core/clock.hpp"
#include "shell/emit.hpp"
#include "store/conversations.hpp"
#include "store/databases.hpp"

namespace dorv::store {
namespace {
using host::Call;

// The decoder fills `message` and returns a refusal text only on failure, which is reported
// against the argument's key so the page learns which one was wrong.
Result<NewConversationMessage> decode(Call& c, std::string_view key, const json& value) {
  NewConversationMessage message;
  if (auto refusal = decode_new_message(value, message)) return fail(c.invalid_args(key, *refusal));
  return message;
}

Result<NewConversationMessage> message_arg(Call& c, std::string_view key) {
  return decode(c, key, TRY(c.arg<json>(key)));
}

// An absent value is a success with an empty optional; a value that is present but malformed is
// still an error.
Result<std::optional<NewConversationMessage>> optional_message_arg(Call& c, std::string_view key) {
  auto value = TRY(c.opt<json>(key));
  if (!value) return std::optional<NewConversationMessage>{};
  return std::optional<NewConversationMessage>(TRY(decode(c, key, *value)));
}

void emit(Call& c, std::string_view event, const ordered_json& payload) {
  shell::emit_or_log(c.app().shell(), event, payload);
}

}  // namespace

void register_conversation_commands(host::Dispatcher& d) {
  // Arguments are read before the lock here and in the handlers below, so a bad call is refused
  // without waiting for the database.
  d.add_sync("get_conversations", [](Call& c) -> Result<ordered_json> {
    auto type = TRY(c.opt<std::string>("conversationType"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    ordered_json out = ordered_json::array();
    for (auto& conversation : TRY(conversations::list(*lock, type))) out.push_back(to_json(std::move(conversation)));
    return out;
  });

  d.add_sync("get_conversation", [](Call& c) -> Result<ordered_json> {
    auto id = TRY(c.arg<std::string>("id"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    return to_json(TRY(conversations::load(*lock, id)));
  });

  d.add_sync("create_conversation", [](Call& c) -> Result<ordered_json> {
    auto title = TRY(c.arg<std::string>("title"));
    auto type = TRY(c.arg<std::string>("conversationType"));
    // Decoded before anything is stored, so a malformed first message leaves no conversation
    // behind.
    auto first = TRY(optional_message_arg(c, "initialMessage"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    auto conversation = to_json(TRY(conversations::create(*lock, title, type, first)));
    // Sent while `lock` is still held, so no other holder can change the database between the
    // write and its event. The event and the reply carry the same JSON.
    emit(c, "conversations:created", conversation);
    return conversation;
  });

  d.add_sync("add_message", [](Call& c) -> Result<ordered_json> {
    auto conversation_id = TRY(c.arg<std::string>("conversationId"));
    auto message = TRY(message_arg(c, "message"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    auto stored = TRY(conversations::add_message(*lock, conversation_id, message));
    // Listeners get just the conversation's id and must load the rest themselves; the stored
    // message goes to the caller alone.
    emit(c, "conversations:updated", ordered_json{{"conversationId", conversation_id}});
    return to_json(std::move(stored));
  });

  d.add_sync("rename_conversation", [](Call& c) -> Result<ordered_json> {
    auto id = TRY(c.arg<std::string>("id"));
    auto title = TRY(c.arg<std::string>("newTitle"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    // Converted to JSON before the event, so the caller gets the conversation as the rename
    // returned it.
    auto conversation = to_json(TRY(conversations::rename(*lock, id, title)));
    emit(c, "conversations:updated", ordered_json{{"conversationId", id}});
    return conversation;
  });

  d.add_sync("delete_conversation", [](Call& c) -> Result<ordered_json> {
    auto id = TRY(c.arg<std::string>("id"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    TRY(conversations::remove(*lock, id));
    emit(c, "conversations:deleted", ordered_json{{"id", id}});
    // Success with nothing to report: the page's call resolves to JSON null.
    return nullptr;
  });

  d.add_sync("toggle_pin", [](Call& c) -> Result<ordered_json> {
    auto id = TRY(c.arg<std::string>("id"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    // The caller sends no wanted state, so repeating the call flips the pin again; the new state
    // is in the returned conversation.
    auto conversation = to_json(TRY(conversations::toggle_pin(*lock, id)));
    emit(c, "conversations:updated", ordered_json{{"conversationId", id}});
    return conversation;
  });

  d.add_sync("link_conversation_to_note", [](Call& c) -> Result<ordered_json> {
    auto id = TRY(c.arg<std::string>("conversationId"));
    auto note_id = TRY(c.arg<std::string>("noteId"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    auto conversation = to_json(TRY(conversations::link_note(*lock, id, note_id)));
    emit(c, "conversations:updated", ordered_json{{"conversationId", id}});
    return conversation;
  });

  d.add_sync("cleanup_old_conversations", [](Call& c) -> Result<ordered_json> {
    auto days = TRY(c.arg<std::int64_t>("olderThanDays"));
    auto lock = TRY(c.lock_state<ConversationsDb>("state"));
    // 0 (or less) keeps everything: nothing is removed and nothing announced.
    if (days <= 0) return 0;
    std::int64_t now = TRY(clock::now_ms());
    auto count = TRY(conversations::cleanup(*lock, days, now));
    // Also sent when the count is 0, that is, when a positive age limit matched no conversation.
    emit(c, "conversations:cleanup", ordered_json{{"count", count}});
    return count;
  });
}

}  // namespace dorv::store
