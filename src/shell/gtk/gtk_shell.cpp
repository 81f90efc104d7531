// The shell: the GTK main loop, the job queue and its timers, the table of windows and the events.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.hpp"
#include "core/startup_trace.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/gtk_display.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/test_control.hpp"
#include "shell/navigation.hpp"

namespace dorv::shell::gtk {

GtkShell::GtkShell(GtkShellOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()), started_(std::chrono::steady_clock::now()) {
  g_set_application_name(options_.application_name.c_str());
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (!options_.web_data_dir.empty()) {
    std::string base = (options_.web_data_dir / "data").string();
    std::string cache = (options_.web_data_dir / "cache").string();
    data = GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  } else {
    data = GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  }
  context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
  startup_trace::mark("web-context");
  // With the document-viewer model the engine drops what it fetched ahead (the start language's texts),
  // so they are fetched a second time before the first paint; the memory held is about the same.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  register_page_scheme(*this, context_.get());
  if (options_.test_control_socket) test_control_ = TestControl::start(*this, *options_.test_control_socket);
}

GtkShell::~GtkShell() = default;

WindowPtr GtkShell::window(std::string_view label) { return gtk_window(label); }

std::shared_ptr<GtkWindowImpl> GtkShell::gtk_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> GtkShell::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [label, w] : windows_) out.push_back(label);
  return out;
}

void GtkShell::forget_window(const std::string& label) {
  router_.remove_window(label);
  reply_bodies_.forget(label);
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    last = windows_.empty();
  }
  // As on the desktop the program comes from, it ends with its last window: a process without
  // one could never be brought back by a second launch. After the handlers of this destruction,
  // and only if none of them opened a new window.
  // A post fails only once the loop has ended, when the program is ending anyway.
  if (last && running_)
    (void)post_to_main([this] {
      if (!window_labels().empty()) return;
      log::info("app_lib::shell", "the last window was closed; the program ends");
      exit(0);
    });
}

Result<WindowPtr> GtkShell::build_window(const WindowSpec& spec) {
  return on_main([this, spec]() -> Result<WindowPtr> {
    TRY(check_window_label(spec.label));
    {
      std::lock_guard lock(mutex_);
      if (windows_.contains(spec.label)) return fail("a window with label `" + spec.label + "` already exists");
    }
    auto w = std::make_shared<GtkWindowImpl>(*this, spec);
    {
      std::lock_guard lock(mutex_);
      windows_[spec.label] = w;
    }
    if (auto st = w->create(); !st) {
      forget_window(spec.label);
      return fail(st.error());
    }
    return WindowPtr(w);
  });
}

void GtkShell::deliver(std::string_view event, std::optional<std::string_view> target, const ordered_json& payload) {
  auto routes = router_.route(event, target);
  if (routes.empty()) return;
  std::map<std::string, std::string> scripts;
  for (auto& [label, ids] : routes) scripts[label] = delivery_script(ids, event, payload);
  (void)post_to_main([this, scripts = std::move(scripts)] {  // after the loop: no page is left to hear it
    for (auto& [label, script] : scripts)
      if (auto w = gtk_window(label)) w->run_script(script);
  });
}

Status GtkShell::emit(std::string_view event, const ordered_json& payload) {
  if (!is_valid_event_name(event)) return fail("invalid event name `" + std::string(event) + "`");
  deliver(event, std::nullopt, payload);
  listeners_.notify(event, payload);
  return ok();
}

Status GtkShell::emit_to(std::string_view target, std::string_view event, const ordered_json& payload) {
  if (!is_valid_event_name(event)) return fail("invalid event name `" + std::string(event) + "`");
  deliver(event, target, payload);
  listeners_.notify(event, payload);
  return ok();
}

ListenerId GtkShell::listen(std::string event, std::function<void(const ordered_json&)> handler) {
  return listeners_.add(std::move(event), std::move(handler));
}

void GtkShell::unlisten(ListenerId id) { listeners_.remove(id); }

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

Status GtkShell::post_to_main(std::function<void()> job) {
  if (loop_ended_) return fail("the event loop has ended");
  std::lock_guard lock(jobs_mutex_);
  jobs_.push_back(std::move(job));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain_jobs, this, nullptr);
  }
  return ok();
}

gboolean GtkShell::drain_jobs(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // One job per turn of the loop, so that input and drawing interleave with a long queue.
  std::function<void()> job;
  {
    std::lock_guard lock(self->jobs_mutex_);
    if (self->jobs_.empty()) {
      self->drain_scheduled_ = false;
      return G_SOURCE_REMOVE;
    }
    job = std::move(self->jobs_.front());
    self->jobs_.pop_front();
  }
  try {
    job();
  } catch (const std::exception& e) {
    log::error("app_lib::shell", "a main-thread job failed: {}", e.what());
  }
  std::lock_guard lock(self->jobs_mutex_);
  if (self->jobs_.empty()) {
    self->drain_scheduled_ = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

Status GtkShell::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) {
  if (loop_ended_) return fail("the event loop has ended");
  timers_.add(delay, std::move(job));
  return ok();
}

std::optional<Monitor> GtkShell::primary_monitor() {
  auto r = on_main([]() -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::optional<Monitor>{};
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::optional<Monitor>{};
    return std::optional<Monitor>(describe(m));
  });
  return r ? *r : std::nullopt;
}

WebKitWebView* GtkShell::related_view() {
  std::lock_guard lock(mutex_);
  // "main" first: it lives for the whole run.
  if (auto it = windows_.find("main"); it != windows_.end() && it->second->view()) return it->second->view();
  for (auto& [label, w] : windows_)
    if (w->view()) return w->view();
  return nullptr;
}

std::optional<std::string> GtkShell::label_of(WebKitWebView* view) {
  std::lock_guard lock(mutex_);
  for (auto& [label, w] : windows_)
    if (view && w->view() == view) return label;
  return std::nullopt;
}

void GtkShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  command_handler_ = std::move(handler);
}

CommandHandler GtkShell::command_handler() {
  std::lock_guard lock(mutex_);
  return command_handler_;
}

int GtkShell::run(std::function<void()> on_ready) {
  running_ = true;
  (void)post_to_main(std::move(on_ready));  // the loop has not started, so it has not ended
  gtk_main();
  loop_ended_ = true;
  return exit_code_;
}

void GtkShell::exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Other threads are still running: leave without static destructors.
  std::_Exit(code);
}

void GtkShell::restart() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<char*> args;
  for (auto& a : options_.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The single-instance socket and every other descriptor of ours are close-on-exec; the new
  // image finds the socket stale and takes it over.
  ::execv("/proc/self/exe", args.data());
  log::error("app_lib::shell", "restart failed: {}", std::strerror(errno));
  std::_Exit(1);
}

void prepare_gtk_environment() {
  // Positions, drags, click-through and keep-above need X11; under Wayland that is XWayland.
  ::setenv("GDK_BACKEND", "x11", 0);
  // Without a GPU the buffers WebKit hands between its processes as DMA-BUFs are drawn by a
  // software OpenGL all the same, and setting that up in both processes takes longer than the rest
  // of the first paint; the views then paint through shared memory. Before the web process starts,
  // which inherits it.
  if (!has_gpu()) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

Result<std::unique_ptr<Shell>> make_gtk_shell(GtkShellOptions options) {
  prepare_gtk_environment();
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
  startup_trace::mark("gtk");
  return std::unique_ptr<Shell>(std::make_unique<GtkShell>(std::move(options)));
}

}  // namespace dorv::shell::gtk
