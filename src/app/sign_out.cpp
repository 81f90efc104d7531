/*
 * Ends the session in the windows first and in the token store last. It hides the app's windows,
 * closes the detached notes, resets the remembered overlay and lays out the dock; after that it
 * clears the token and sends `auth:signed-out`. A step that fails returns at once, so the event
 * goes out only when the steps before it have succeeded.
 */
#include "app/sign_out.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "app/command_groups.hpp"
#include "host/dispatcher.hpp"
#include "service/token_store.hpp"
#include "shell/emit.hpp"
#include "windows/dock.hpp"
#include "windows/services.hpp"
#include "windows/state.hpp"

namespace dorv::app {

Status sign_out(host::App& app) {
  auto& shell = app.shell();
  constexpr std::array<const char*, 6> kHidden = {"listen", "context", "input", "panel", "notes", "help"};
  for (std::string_view label : kHidden) {
    auto window = shell.window(label);
    if (!window) continue;
    if (auto hidden = window->hide(); !hidden)
      return fail(fmt::format("Impossible de masquer la fenêtre {}: {}", label, hidden.error()));
    // Help is hidden like the rest but sends no visibility event.
    if (label != "help") windows::emit_window_visibility_changed(app, std::string(label), false);
  }
  for (const auto& label : shell.window_labels()) {
    if (!label.starts_with("detached-note-")) continue;
    auto window = shell.window(label);
    if (!window) continue;
    if (auto closed = window->close(); !closed)
      return fail(fmt::format("Impossible de fermer la fenêtre de note {}: {}", label, closed.error()));
  }
  // The lock ends with this block, before the dock is laid out. Missing overlay memory is skipped,
  // while a missing dock state is an error.
  if (auto overlay = app.state().get<windows::OverlayMemory>()) {
    auto lock = TRY(overlay->lock());
    *lock = windows::OverlayRecord{};
  }
  auto dock = app.state().get<windows::DockState>();
  if (!dock) return fail("state `DockState` is not managed");
  TRY(windows::dock_layout(app, *dock));
  TRY(service::clear_token(app));
  dorv::shell::emit_or_log(shell, "auth:signed-out", nullptr);
  return ok();
}

void register_sign_out_command(host::Dispatcher& d) {
  d.add_sync("sign_out", [](host::Call& c) -> Result<ordered_json> {
    TRY(sign_out(c.app()));
    return ordered_json(nullptr);
  });
}

}  // namespace dorv::app
