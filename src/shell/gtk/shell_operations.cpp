// The shell operations a page may call without the back end's command table: events, the
// application's facts, the file dialog and a restart; window operations have a file of their own.
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/page_calls.hpp"
#include "shell/gtk/page_dialogs.hpp"

namespace dorv::shell::gtk {
namespace {

// Takes the arguments twice: args for the checked, typed fields, and raw for the payload, which
// may be any JSON value. A missing or mistyped field returns its error through TRY before anything
// is registered or sent.
Result<ordered_json> event_operation(GtkShell& shell, const std::string& caller, const std::string& op,
                                     const CallArgs& args, const json& raw) {
  if (op == "listen") {
    auto event = TRY(args.arg<std::string>("event"));
    auto handler = TRY(args.arg<std::uint64_t>("handler"));
    auto target = TRY(args.opt<std::string>("target"));
    if (!is_valid_event_name(event)) return fail("invalid event name `" + event + "`");
    // The handler id is registered together with the caller, and unlisten passes the same pair to
    // remove it.
    shell.router().add(caller, handler, event, std::move(target));
    return ordered_json(nullptr);
  }
  if (op == "unlisten") {
    auto handler = TRY(args.arg<std::uint64_t>("handler"));
    shell.router().remove(caller, handler);
    return ordered_json(nullptr);
  }
  ordered_json payload = nullptr;
  // The arguments are json but events carry ordered_json, so the payload is converted by way of
  // its text. Without a payload the event carries null.
  if (auto it = raw.find("payload"); it != raw.end()) payload = ordered_json::parse(it->dump());
  auto event = TRY(args.arg<std::string>("event"));
  if (op == "emit") {
    TRY(shell.emit(event, payload));
    return ordered_json(nullptr);
  }
  // Reached by every operation other than listen, unlisten and emit, and the only one here that
  // requires a target.
  auto target = TRY(args.arg<std::string>("target"));
  TRY(shell.emit_to(target, event, payload));
  return ordered_json(nullptr);
}

// Asks the library loaded at run time, so the answer can differ from the headers this was built
// with.
std::string webkit_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace

// Each branch leaves its outcome in result for the single send at the end; a file dialog that was
// shown is the exception and answers by itself.
void run_shell_operation(GtkShell& shell, const std::string& caller, const std::string& command, const ShellOperation& op,
                         const json& args, std::shared_ptr<PendingReply> reply) {
  auto& o = shell.options();
  CallArgs decoded(command, args);
  Result<ordered_json> result = fail("");
  try {
    if (op.part == "event") {
      result = event_operation(shell, caller, op.operation, decoded, args);
    } else if (op.part == "window") {
      result = window_operation(shell, caller, op, decoded);
    } else if (op.part == "app" && op.operation == "version") {
      result = ordered_json(o.application_version);
    } else if (op.part == "app" && op.operation == "name") {
      result = ordered_json(o.application_name);
    } else if (op.part == "app" && op.operation == "identifier") {
      result = ordered_json(o.identifier);
    } else if (op.part == "app" && op.operation == "app_shell_version") {
      result = ordered_json(webkit_version());
    } else if (op.part == "dialog" && op.operation == "open") {
      // Passes a copy of the reply, since this function still needs its own to report a dialog
      // that could not be opened.
      auto shown = open_file_dialog(shell, caller, decoded, reply);
      if (shown) return;  // the dialog replies
      result = fail(std::move(shown).error());
    } else if (op.part == "process" && op.operation == "restart") {
      shell.restart();
    } else {
      result = fail(command + " is not supported by this shell");
    }
  } catch (const std::exception& e) {
    // An exception becomes a failed reply, so the page's call gets an answer and the exception
    // does not escape to the caller.
    result = fail(command + " failed: " + e.what());
  }
  reply->send(std::move(result));
}

}  // namespace dorv::shell::gtk
