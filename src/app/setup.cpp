#include "app/setup.hpp"

#include "app/shortcut_state.hpp"
#include "app/shortcuts.hpp"
#include "core/log.hpp"
#include "live/listen_context.hpp"
#include "live/realtime_state.hpp"
#include "service/auth_token_cache.hpp"
#include "service/signin.hpp"
#include "shell/main_thread.hpp"
#include "store/databases.hpp"
#include "windows/notch.hpp"
#include "windows/panel.hpp"
#include "windows/state.hpp"

namespace dorv::app {
namespace {

Status add_log_plugin(host::App& app) {
  log::Config config;
  config.to_stdout = true;
  config.file = app.paths().log_dir / (app.config().product_name + ".log");
  config.max_file_bytes = 40'000;
  config.max_level = log::Level::info;
  return log::configure(config);
}

void register_session_state(host::App& app) {
  app.state().manage(std::make_shared<live::RealtimeState>());
  app.state().manage(std::make_shared<live::ListenContextStore>());
  app.state().manage(std::make_shared<service::AuthTokenCache>());
}

void register_window_state(host::App& app) {
  app.state().manage(std::make_shared<windows::DockState>());
  app.state().manage(std::make_shared<windows::HudDragState>());
  app.state().manage(std::make_shared<windows::OverlayMemory>());
  app.state().manage(std::make_shared<ShortcutMap>());
  app.state().manage(std::make_shared<HideState>());
}

Status finish_main_window(const std::shared_ptr<host::App>& app) {
  auto main = get_main_window(*app);
  if (!main) return ok();
  auto& shell = app->shell();
  windows::make_window_transparent(main);
  (void)shell.set_activation_policy(shell::ActivationPolicy::accessory);
  windows::convert_to_panel(*app, main);
  // The program goes on without it (a second launch tries again), but the cause must be seen.
  if (auto shown = main->show(); !shown) log::error("app_lib", "Failed to show the main window: {}", shown.error());
  (void)shell.set_activation_policy(shell::ActivationPolicy::regular);
  std::weak_ptr<host::App> weak = app;
  main->on_window_event([weak](const shell::WindowEvent& event) {
    if (auto a = weak.lock()) windows::on_main_window_focus(*a, event);
  });
  if (auto st = windows::restyle_main_window_later(app); !st)
    return fail("failed to start the restyle timer: " + st.error());
  return ok();
}

void create_notch_window(host::App& app) {
  auto geometry = windows::read_notch_geometry(app);
  if (!geometry) return;
  auto built = app.shell().build_window(notch_window_spec());
  if (!built) {
    log::error("app_lib", "Failed to create notch window: {}", built.error());
    return;
  }
  auto notch = *built;
  auto frame = windows::notch_window_frame(*geometry);
  (void)notch->set_size(frame.size);
  (void)notch->set_position(frame.position);
  windows::make_window_transparent(notch);
  (void)app.shell().set_activation_policy(shell::ActivationPolicy::accessory);
  windows::convert_to_panel(app, notch);
  (void)notch->show();
  (void)app.shell().set_activation_policy(shell::ActivationPolicy::regular);
  (void)notch->set_ignore_cursor_events(true);
}

}  // namespace

shell::WindowPtr get_main_window(host::App& app) { return app.shell().window("main"); }

shell::WindowSpec notch_window_spec() {
  // The panel recipe, plus no shadow, and focus for its interactive moments.
  auto spec = windows::panel_window_spec("notch", "notch", 400, 80);
  spec.shadow = false;
  spec.focusable = true;
  return spec;
}

Status setup_app(const std::shared_ptr<host::App>& app) {
  TRY(start_global_shortcuts(*app));
  TRY(add_log_plugin(*app));
  register_session_state(*app);
  app->state().manage(std::make_shared<store::NotesDb>(TRY(store::open_notes_db(app->paths().data_dir))));
  app->state().manage(std::make_shared<store::ResumeDb>(TRY(store::open_resume_db(app->paths().data_dir))));
  app->state().manage(std::make_shared<store::ConversationsDb>(TRY(store::open_conversations_db(app->paths().data_dir))));
  register_window_state(*app);
  bind_default_shortcuts(*app);
  service::install_deep_link_handler(app);
  TRY(finish_main_window(app));
  create_notch_window(*app);
  return ok();
}

void on_second_instance(host::App& app, const std::vector<std::string>&, const std::string&) {
  auto& shell = app.shell();
  for (const char* dialog : {"auth", "permissions", "update"})
    if (shell.window(dialog)) return;
  if (auto main = shell.window("main")) {
    (void)main->show();
    (void)main->set_focus();
  }
}

}  // namespace dorv::app
