/*
 * Brings the application up in one fixed sequence: global shortcuts, log, shared state, databases,
 * shortcut bindings, then the main and notch windows. Later steps look up what earlier ones
 * registered, so the order matters. The databases open on a separate thread, and set-up waits for
 * them when it takes each connection. A step whose status is passed on ends set-up, while trouble
 * with showing a window is only logged.
 */
#include "app/setup.hpp"

#include <system_error>

#include "app/shortcut_state.hpp"
#include "app/shortcuts.hpp"
#include "core/log.hpp"
#include "core/startup_trace.hpp"
#include "live/listen_context.hpp"
#include "live/realtime_state.hpp"
#include "service/auth_token_cache.hpp"
#include "service/signin.hpp"
#include "shell/main_thread.hpp"
#include "store/databases.hpp"
#include "windows/best_effort.hpp"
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

// A missing main window counts as success and a failed show is logged; only a restyle timer that
// does not start returns an error, which ends set-up.
Status finish_main_window(const std::shared_ptr<host::App>& app) {
  auto main = get_main_window(*app);
  if (!main) return ok();
  // The program goes on without it (a second launch tries again), but the cause must be seen.
  if (auto shown = windows::finish_panel(*app, main, false); !shown)
    log::error("app_lib", "Failed to show the main window: {}", shown.error());
  // Restyled on focus by its own handler, which finds "main" by label.
  std::weak_ptr<host::App> weak = app;
  // The handler holds the application weakly, so a window of its own shell does not keep it alive;
  // events that arrive after it is gone do nothing.
  main->on_window_event([weak](const shell::WindowEvent& event) {
    if (auto a = weak.lock()) windows::on_main_window_focus(*a, event);
  });
  if (auto st = windows::restyle_main_window_later(app); !st)
    return fail("failed to start the restyle timer: " + st.error());
  return ok();
}

void create_notch_window(host::App& app) {
  auto geometry = windows::read_notch_geometry(app);
  // Without a notch geometry there is no frame to give the window, so none is built.
  if (!geometry) return;
  auto built = app.shell().build_window(notch_window_spec());
  if (!built) {
    log::error("app_lib", "Failed to create notch window: {}", built.error());
    return;
  }
  auto notch = *built;
  // The 400 by 80 of the spec is only a starting size; the frame replaces it before finish_panel
  // runs.
  auto frame = windows::notch_window_frame(*geometry);
  windows::log_if_failed(notch->set_size(frame.size), "set_size");
  windows::log_if_failed(notch->set_position(frame.position), "set_position");
  if (auto shown = windows::finish_panel(app, notch, false); !shown)
    log::error("app_lib", "Failed to show the notch window: {}", shown.error());
  windows::log_if_failed(notch->set_ignore_cursor_events(true), "set_ignore_cursor_events");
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

std::shared_ptr<DatabaseOpening> DatabaseOpening::start(std::filesystem::path data_dir) {
  auto opening = std::shared_ptr<DatabaseOpening>(new DatabaseOpening);
  // The task holds a plain pointer because a shared one would let the object be owned by its own
  // task. The pointer stays valid because the destructor waits for the task.
  auto open = [o = opening.get(), dir = std::move(data_dir)] {
    // Each slot ends as a connection, an error or empty. If the résumé database fails, notes holds
    // a connection, resume its error, and conversations stays empty.
    o->opened_.notes.emplace(store::open_notes_db(dir));
    if (!*o->opened_.notes) return;
    o->opened_.resume.emplace(store::open_resume_db(dir));
    if (!*o->opened_.resume) return;
    o->opened_.conversations.emplace(store::open_conversations_db(dir));
  };
  // The thread writes only into `opened_`, which is read after the future says it is done. Without
  // a thread the databases open at the first wait, as they would without this head start.
  try {
    // `open` is copied, not moved, because the fallback below still needs it when no thread can be
    // started.
    opening->done_ = std::async(std::launch::async, open).share();
  } catch (const std::system_error&) {
    opening->done_ = std::async(std::launch::deferred, std::move(open)).share();
  }
  return opening;
}

DatabaseOpening::~DatabaseOpening() {
  // Members are destroyed in reverse order, so `opened_` would go before the future and the thread
  // could still be writing into it; hence the explicit wait. A deferred opening that nobody waited
  // for runs here.
  if (done_.valid()) done_.wait();
}

Result<store::sqlite::Connection> DatabaseOpening::take(
    std::optional<Result<store::sqlite::Connection>> Opened::* which) {
  done_.wait();
  auto& slot = opened_.*which;
  if (!slot) return fail("the database was not opened: an earlier one failed");
  auto out = std::move(*slot);
  // Emptied so that a second call for the same database gets an error and not a moved-from
  // connection.
  slot.reset();
  return out;
}

Result<store::sqlite::Connection> DatabaseOpening::notes() { return take(&Opened::notes); }
Result<store::sqlite::Connection> DatabaseOpening::resume() { return take(&Opened::resume); }
Result<store::sqlite::Connection> DatabaseOpening::conversations() { return take(&Opened::conversations); }

Status setup_app(const std::shared_ptr<host::App>& app, std::shared_ptr<DatabaseOpening> databases) {
  TRY(start_global_shortcuts(*app));
  TRY(add_log_plugin(*app));
  register_session_state(*app);
  // Without a head start the opening begins here, and the next line waits for it.
  if (!databases) databases = DatabaseOpening::start(app->paths().data_dir);
  // Taken in the order of opening, so the first error met is the real cause. Asking for
  // conversations first would give only the message that an earlier one failed.
  app->state().manage(std::make_shared<store::NotesDb>(TRY(databases->notes())));
  app->state().manage(std::make_shared<store::ResumeDb>(TRY(databases->resume())));
  app->state().manage(std::make_shared<store::ConversationsDb>(TRY(databases->conversations())));
  startup_trace::mark("databases");
  // Must come before the binding on the next line, which returns without binding anything when no
  // ShortcutMap is managed.
  register_window_state(*app);
  bind_default_shortcuts(*app);
  service::install_deep_link_handler(app);
  TRY(finish_main_window(app));
  create_notch_window(*app);
  return ok();
}

void on_second_instance(host::App& app, const std::vector<std::string>&, const std::string&) {
  auto& shell = app.shell();
  // While one of these dialogs is open, the main window is not brought forward over it.
  for (const char* dialog : {"auth", "permissions", "update"})
    if (shell.window(dialog)) return;
  if (auto main = shell.window("main")) {
    windows::log_if_failed(main->show(), "show");
    windows::log_if_failed(main->set_focus(), "set_focus");
  }
}

}  // namespace dorv::app
