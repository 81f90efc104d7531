/*
 * Sends an event through the shell and turns a failed send into a logged warning. The functions
 * return nothing, so a caller cannot tell a sent event from a failed one.
 */
#include "shell/emit.hpp"

#include "core/log.hpp"

namespace dorv::shell {

void emit_or_log(Shell& shell, std::string_view event, const ordered_json& payload) {
  if (auto sent = shell.emit(event, payload); !sent)
    log::warn("app_lib::shell", "the event {} was not sent: {}", event, sent.error());
}

void emit_to_or_log(Shell& shell, std::string_view target, std::string_view event, const ordered_json& payload) {
  if (auto sent = shell.emit_to(target, event, payload); !sent)
    log::warn("app_lib::shell", "the event {} was not sent to {}: {}", event, target, sent.error());
}

}  // namespace dorv::shell
