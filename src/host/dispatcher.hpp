#pragma once
// Routes each page command by its exact name to its handler. Synchronous handlers run inside the
// dispatch call on the main thread; asynchronous ones run as tasks on the run time.
#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/json_decode.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "shell/shell.hpp"

namespace dorv::host {

// One command call as a handler sees it.
class Call {
 public:
  Call(App& app, shell::Invocation invocation) : app_(&app), inv_(std::move(invocation)) {}

  App& app() const { return *app_; }
  const std::string& command() const { return inv_.command; }
  // Label of the calling window.
  const std::string& window() const { return inv_.window; }

  // A required payload argument.
  template <class T>
  Result<T> arg(std::string_view key) const {
    return TRY(args(key)).template arg<T>(key);
  }

  // An optional payload argument: absent or null gives nullopt.
  template <class T>
  Result<std::optional<T>> opt(std::string_view key) const {
    return TRY(args(key)).template opt<T>(key);
  }

  // A managed-state parameter by type; `parameter` names it in the error.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view parameter) const {
    auto value = app_->state().get<T>();
    if (!value) return fail(fmt::format("state `{}` is not managed for command `{}`", parameter, command()));
    return value;
  }

  // The managed store `T` locked for the rest of the command; the registry keeps it alive.
  template <class T>
  Result<typename T::Lock> lock_state(std::string_view parameter) const {
    auto value = TRY(state<T>(parameter));
    return value->lock();
  }

  // The frame of every argument error.
  std::string invalid_args(std::string_view key, std::string_view reason) const {
    return invalid_args_text(command(), key, reason);
  }

  bool has_bytes_payload() const { return std::holds_alternative<std::vector<std::uint8_t>>(inv_.payload); }

  void reply(Result<ordered_json> result);
  void reply_text(Result<shell::JsonText> result);

 private:
  // The payload's arguments; fails for a bytes payload (`key` names the one asked for).
  Result<CallArgs> args(std::string_view key) const;

  App* app_;
  shell::Invocation inv_;
  bool replied_ = false;
};

enum class Runs { sync, async, no_reply };

using SyncHandler = std::function<Result<ordered_json>(Call&)>;
// A synchronous handler that writes its value as JSON text itself (long lists).
using SyncTextHandler = std::function<Result<shell::JsonText>(Call&)>;
using AsyncHandler = std::function<Task<Result<ordered_json>>(Call&)>;
using NoReplyHandler = std::function<void(Call&)>;

class Dispatcher {
 public:
  explicit Dispatcher(App& app) : app_(app) {}

  void add_sync(std::string name, SyncHandler handler);
  void add_sync_text(std::string name, SyncTextHandler handler);
  void add_async(std::string name, AsyncHandler handler);
  // Decode, then run: `decode(call)` reads the arguments into a value and `run(call, value)` is the
  // work, so that an argument error is answered before any work starts and needs no check of its own.
  template <class Decode, class Run>
  void add_async(std::string name, Decode decode, Run run);
  void add_no_reply(std::string name, NoReplyHandler handler);

  // Hands a known command to its handler and returns true; an unknown name returns false unanswered.
  bool dispatch(shell::Invocation invocation);

  std::map<std::string, Runs> table() const;
  App& app() { return app_; }

 private:
  struct Entry {
    Runs runs;
    SyncHandler sync;
    SyncTextHandler sync_text;
    AsyncHandler async;
    NoReplyHandler no_reply;
  };
  void add(std::string name, Entry entry);

  App& app_;
  std::map<std::string, Entry, std::less<>> table_;
};

template <class Decode, class Run>
void Dispatcher::add_async(std::string name, Decode decode, Run run) {
  // The closure lives in the table's handler, which the running command holds until it ends.
  add_async(std::move(name), [decode, run](Call& c) -> Task<Result<ordered_json>> {
    CO_TRY(auto args, decode(c));
    co_return co_await run(c, std::move(args));
  });
}

// The reply of a command that answers null, or the failure's text.
inline Result<ordered_json> null_or(Status status) {
  if (!status) return fail(std::move(status).error());
  return ordered_json(nullptr);
}

}  // namespace dorv::host
