/*
 * Opens, shows and closes the three dialogs, which are described by one fixed recipe per kind.
 * Opening reuses a window found by its label, or builds one and finishes it on the main thread,
 * where its close handler is attached. That handler and the close command share an atomic flag
 * kept in the app's state. The command raises the flag before it closes the window; a close
 * request that finds the flag down ends the whole application.
 */
#include "windows/dialogs.hpp"

#include "windows/best_effort.hpp"
#include "windows/panel.hpp"

namespace dorv::windows {
namespace {

// The recipes fill these fields by position, so a reordering here must be repeated in each of
// them. The label is also the page route and the key by which the window is found.
struct DialogRecipe {
  const char* label;
  const char* title;
  double width, height;
  std::optional<shell::LogicalSize> min_size;
  bool resizable;
  bool visible;
  bool always_on_top;
};

const DialogRecipe& recipe(DialogKind kind) {
  static const DialogRecipe auth{"auth", "Sign in", 440, 480, std::nullopt, false, true, true};
  static const DialogRecipe permissions{
      "permissions", "Permissions", 640, 720, shell::LogicalSize{480, 560}, true, true, false};
  static const DialogRecipe update{
      "update", "Update Available", 560, 680, shell::LogicalSize{480, 560}, true, false, true};
  switch (kind) {
    case DialogKind::auth: return auth;
    case DialogKind::permissions: return permissions;
    case DialogKind::update: return update;
  }
  return auth;
}

template <DialogKind Kind>
std::shared_ptr<DialogCloseFlag<Kind>> managed_flag(host::App& app) {
  auto& state = app.state();
  if (auto flag = state.get<DialogCloseFlag<Kind>>()) return flag;
  state.manage(std::make_shared<DialogCloseFlag<Kind>>());
  // Returns what the state holds rather than the object just made, so the handler watches the flag
  // that later lookups find.
  return state.get<DialogCloseFlag<Kind>>();
}

// The flag's value, kept alive by the handler that uses it.
std::shared_ptr<std::atomic<bool>> flag_of(host::App& app, DialogKind kind) {
  // The aliasing pointer points at the atomic but shares ownership of the whole flag object, which
  // gives the three flag types one common type.
  auto alias = [](auto flag) { return std::shared_ptr<std::atomic<bool>>(flag, &flag->closing_by_command); };
  switch (kind) {
    case DialogKind::auth: return alias(managed_flag<DialogKind::auth>(app));
    case DialogKind::permissions: return alias(managed_flag<DialogKind::permissions>(app));
    case DialogKind::update: return alias(managed_flag<DialogKind::update>(app));
  }
  return nullptr;
}

// The flag when it is managed already; a close command never creates one.
std::atomic<bool>* existing_flag(host::App& app, DialogKind kind) {
  auto& state = app.state();
  switch (kind) {
    case DialogKind::auth:
      // The raw pointer outlives f, so it relies on the state keeping the flag.
      if (auto f = state.get<AuthCloseFlag>()) return &f->closing_by_command;
      break;
    case DialogKind::permissions:
      if (auto f = state.get<PermissionsCloseFlag>()) return &f->closing_by_command;
      break;
    case DialogKind::update:
      if (auto f = state.get<UpdateCloseFlag>()) return &f->closing_by_command;
      break;
  }
  return nullptr;
}

void finish_dialog_window(host::App& app, DialogKind kind, const shell::WindowPtr& window) {
  set_dialog_background(window);
  auto flag = flag_of(app, kind);
  // The shell owns its windows and outlives them.
  shell::Shell* shell = &app.shell();
  window->on_window_event(
      [shell, flag](const shell::WindowEvent& event) { on_dialog_close_requested(*shell, *flag, event); });
  // The update dialog is built invisible and stays so until show_update_window.
  if (kind == DialogKind::update) return;
  log_if_failed(window->show(), "show");
  log_if_failed(window->set_focus(), "set_focus");
}

}  // namespace

const char* dialog_label(DialogKind kind) { return recipe(kind).label; }

shell::WindowSpec dialog_window_spec(DialogKind kind) {
  const auto& r = recipe(kind);
  shell::WindowSpec spec;
  spec.label = r.label;
  set_page_route(spec, r.label);
  spec.title = r.title;
  spec.width = r.width;
  spec.height = r.height;
  spec.min_size = r.min_size;
  spec.resizable = r.resizable;
  spec.visible = r.visible;
  spec.always_on_top = r.always_on_top;
  spec.content_protected = true;
  spec.center = true;
  return spec;
}

void on_dialog_close_requested(shell::Shell& shell, std::atomic<bool>& closing_by_command,
                               const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::close_requested) return;
  // The exchange reads and lowers the flag in one step, so one command excuses one close request.
  // With the flag up the window just closes; the next request finds it down and exits.
  if (closing_by_command.exchange(false, std::memory_order_acq_rel)) return;
  shell.exit(0);
}

Task<Status> open_dialog_window(host::App& app, DialogKind kind) {
  auto& shell = app.shell();
  if (auto existing = shell.window(dialog_label(kind))) {
    // Opening an update dialog that already exists succeeds without revealing it.
    if (kind != DialogKind::update) {
      log_if_failed(existing->show(), "show");
      log_if_failed(existing->set_focus(), "set_focus");
    }
    co_return ok();
  }
  CO_TRY(auto window, shell.build_window(dialog_window_spec(kind)));
  // The returned status covers the posting only; failures to show or focus are logged later. The
  // app is captured by reference and must outlive the posted work.
  co_return shell.post_to_main([&app, kind, window] { finish_dialog_window(app, kind, window); });
}

void show_update_window(host::App& app) {
  if (auto update = app.shell().window("update")) {
    log_if_failed(update->show(), "show");
    log_if_failed(update->set_focus(), "set_focus");
  }
}

void close_dialog_window(host::App& app, DialogKind kind) {
  // Must come before the close: otherwise the handler could find the flag down and exit the
  // application.
  if (auto* flag = existing_flag(app, kind)) flag->store(true, std::memory_order_release);
  if (auto window = app.shell().window(dialog_label(kind))) log_if_failed(window->close(), "close");
}

}  // namespace dorv::windows
