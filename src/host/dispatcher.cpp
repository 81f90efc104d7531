/*
 * Keeps a table of command names and handlers, and turns a shell invocation into one handler run.
 * dispatch looks the name up, wraps the invocation in a Call and picks the path by the entry's
 * kind: synchronous results are replied before it returns, asynchronous ones when their task ends,
 * and no_reply handlers get no answer sent for them. The Call gives the handler its arguments and
 * lets at most one reply through.
 */
#include "host/dispatcher.hpp"

#include <stdexcept>

#include "core/log.hpp"

namespace dorv::host {

Result<CallArgs> Call::args(std::string_view key) const {
  // A bytes payload holds no json, so the std::get below would throw; this turns that case into an
  // argument error.
  if (has_bytes_payload())
    return fail(invalid_args(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                              command(), key)));
  return CallArgs(command(), std::get<json>(inv_.payload));
}

void Call::reply(Result<ordered_json> result) {
  if (replied_) return;
  // Set before the callback runs and shared with reply_text, so the first answer by either way
  // wins and later ones are dropped.
  replied_ = true;
  if (inv_.reply) inv_.reply(std::move(result));
}

void Call::reply_text(Result<shell::JsonText> result) {
  if (replied_) return;
  replied_ = true;
  if (inv_.reply_text) return inv_.reply_text(std::move(result));
  if (!inv_.reply) return;
  if (!result) return inv_.reply(fail(std::move(result).error()));
  // Without a text callback the text is parsed for the ordinary one: "[1,2]" arrives there as an
  // array of two numbers.
  inv_.reply(ordered_json::parse(result->text));
}

void Dispatcher::add(std::string name, Entry entry) {
  // The name is copied into the table, not moved, so the error text can still use it. An existing
  // entry stays as it was.
  if (!table_.try_emplace(name, std::move(entry)).second)
    throw std::logic_error("command registered twice: " + name);
}

void Dispatcher::add_sync(std::string name, SyncHandler handler) {
  add(std::move(name), Entry{Runs::sync, std::move(handler), {}, {}, {}});
}
void Dispatcher::add_sync_text(std::string name, SyncTextHandler handler) {
  add(std::move(name), Entry{Runs::sync, {}, std::move(handler), {}, {}});
}
void Dispatcher::add_async(std::string name, AsyncHandler handler) {
  add(std::move(name), Entry{Runs::async, {}, {}, std::move(handler), {}});
}
void Dispatcher::add_no_reply(std::string name, NoReplyHandler handler) {
  add(std::move(name), Entry{Runs::no_reply, {}, {}, {}, std::move(handler)});
}

std::map<std::string, Runs> Dispatcher::table() const {
  std::map<std::string, Runs> out;
  for (auto& [name, entry] : table_) out[name] = entry.runs;
  return out;
}

namespace {

// A handler that throws becomes an error reply; whatever store it held is left poisoned. Anything
// thrown counts, not only std::exception: the page's call must be answered all the same.
constexpr std::string_view kUnknownException = "unknown exception";

std::string handler_failure(const std::string& command, std::string_view what) {
  std::string error = fmt::format("command {} failed: {}", command, what);
  log::error("app_lib", "{}", error);
  return error;
}

// Serves both synchronous kinds: the return type follows the handler's, and fail converts to
// either Result.
template <class Handler>
auto run_sync(const Handler& handler, Call& call) -> decltype(handler(call)) {
  try {
    return handler(call);
  } catch (const std::exception& e) {
    return fail(handler_failure(call.command(), e.what()));
  } catch (...) {
    return fail(handler_failure(call.command(), kUnknownException));
  }
}

// Both parameters are taken by value because the task can outlive dispatch: the coroutine frame
// owns the handler copy and the Call that the handler refers to.
Task<void> run_async(AsyncHandler handler, Call call) {
  std::optional<std::string> error;
  Result<ordered_json> result = fail("");
  try {
    result = co_await handler(call);
  } catch (const std::exception& e) {
    error = handler_failure(call.command(), e.what());
  } catch (...) {
    error = handler_failure(call.command(), kUnknownException);
  }
  if (error) result = fail(std::move(*error));
  call.reply(std::move(result));
}

}  // namespace

bool Dispatcher::dispatch(shell::Invocation invocation) {
  auto it = table_.find(invocation.command);
  if (it == table_.end()) return false;
  const Entry& entry = it->second;
  switch (entry.runs) {
    case Runs::sync: {
      Call call(app_, std::move(invocation));
      // add_sync leaves sync_text empty, and an empty std::function tests false.
      if (entry.sync_text) {
        call.reply_text(run_sync(entry.sync_text, call));
      } else {
        call.reply(run_sync(entry.sync, call));
      }
      break;
    }
    case Runs::async:
      app_.runtime().spawn(run_async(entry.async, Call(app_, std::move(invocation))));
      break;
    case Runs::no_reply: {
      Call call(app_, std::move(invocation));
      // The Call ends with this block, so the handler must not keep the reference.
      entry.no_reply(call);
      break;
    }
  }
  return true;
}

}  // namespace dorv::host
