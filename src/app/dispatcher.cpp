/*
 * Maps command names to handlers and runs the one that an invocation names. A sync handler runs
 * inside dispatch, an async one as a task spawned on the application's runtime, and a no_reply one
 * without dispatch sending an answer. Results of the first two, and the standard exceptions they
 * throw, end in Call::reply. The table has to be filled through the add functions before dispatch
 * can find a command.
 */
#include "app/dispatcher.hpp"

#include <stdexcept>

#include "app/command_groups.hpp"
#include "core/log.hpp"

namespace dorv::app {

// Fails only for a bytes payload. A payload that is not an object, or that lacks the key, gives a
// null pointer as a success, while a key holding JSON null gives a valid pointer to that null. The
// pointer leads into this call's own payload, so it must not outlive the call.
Result<const json*> Call::lookup(std::string_view key) const {
  if (has_bytes_payload())
    return fail(invalid_args(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                              command(), key)));
  const json& payload = std::get<json>(inv_.payload);
  if (!payload.is_object()) return static_cast<const json*>(nullptr);
  auto it = payload.find(key);
  if (it == payload.end()) return static_cast<const json*>(nullptr);
  return &*it;
}

void Call::reply(Result<ordered_json> result) {
  if (replied_) return;
  // Set before the callback runs, so that a second reply, even one made from inside the callback,
  // is dropped.
  replied_ = true;
  if (inv_.reply) inv_.reply(std::move(result));
}

void Dispatcher::add(std::string name, Entry entry) {
  // try_emplace gets a copy of the name, which keeps it intact for the message, and leaves the
  // first entry in place when the name is taken.
  if (!table_.try_emplace(name, std::move(entry)).second)
    throw std::logic_error("command registered twice: " + name);
}

void Dispatcher::add_sync(std::string name, SyncHandler handler) {
  add(std::move(name), Entry{Runs::sync, std::move(handler), {}, {}});
}
void Dispatcher::add_async(std::string name, AsyncHandler handler) {
  add(std::move(name), Entry{Runs::async, {}, std::move(handler), {}});
}
void Dispatcher::add_no_reply(std::string name, NoReplyHandler handler) {
  add(std::move(name), Entry{Runs::no_reply, {}, {}, std::move(handler)});
}

std::map<std::string, Runs> Dispatcher::table() const {
  std::map<std::string, Runs> out;
  for (auto& [name, entry] : table_) out[name] = entry.runs;
  return out;
}

namespace {

// A handler that throws becomes an error reply; whatever store it held is left poisoned.
std::string handler_failure(const std::string& command, const std::exception& e) {
  std::string error = fmt::format("command {} failed: {}", command, e.what());
  log::error("app_lib", "{}", error);
  return error;
}

// Takes the handler and the call by value: dispatch may return before the task ends, so the
// coroutine frame has to own both.
Task<void> run_async(AsyncHandler handler, Call call) {
  std::optional<std::string> error;
  Result<ordered_json> result = fail("");
  try {
    result = co_await handler(call);
  } catch (const std::exception& e) {
    error = handler_failure(call.command(), e);
  }
  if (error) result = fail(std::move(*error));
  call.reply(std::move(result));
}

}  // namespace

bool Dispatcher::dispatch(shell::Invocation invocation) {
  auto it = table_.find(invocation.command);
  // False means that the name is unknown and that nothing was replied, which leaves the answer to
  // the caller.
  if (it == table_.end()) return false;
  const Entry& entry = it->second;
  switch (entry.runs) {
    case Runs::sync: {
      Call call(app_, std::move(invocation));
      // A starting value only; the handler's result or the text of its exception replaces it
      // before the reply.
      Result<ordered_json> result = fail("");
      try {
        result = entry.sync(call);
      } catch (const std::exception& e) {
        result = fail(handler_failure(call.command(), e));
      }
      call.reply(std::move(result));
      break;
    }
    case Runs::async:
      app_.runtime().spawn(run_async(entry.async, Call(app_, std::move(invocation))));
      break;
    case Runs::no_reply: {
      Call call(app_, std::move(invocation));
      entry.no_reply(call);
      break;
    }
  }
  return true;
}

void register_all_commands(Dispatcher& d) {
  register_app_info_commands(d);
  register_settings_commands(d);
  register_shortcut_commands(d);
  register_update_commands(d);
  register_inside_commands(d);
  store::register_notes_commands(d);
  store::register_conversation_commands(d);
  store::register_resume_commands(d);
  service::register_auth_commands(d);
  service::register_signin_commands(d);
  service::register_chat_commands(d);
  service::register_vision_commands(d);
  service::register_note_generation_commands(d);
  service::register_capture_commands(d);
  live::register_live_commands(d);
}

}  // namespace dorv::app
