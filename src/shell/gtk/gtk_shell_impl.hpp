#pragma once
// The GTK shell behind make_gtk_shell (gtk_shell.cpp): the main loop, the job queue, the table of
// windows and the events. Nothing outside shell/gtk includes it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/glib_handle.hpp"
#include "shell/backend_listeners.hpp"
#include "shell/event_router.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_loop_timers.hpp"
#include "shell/main_thread.hpp"
#include "shell/reply_bodies.hpp"

namespace dorv::shell::gtk {

class GtkWindowImpl;
class TestControl;

class GtkShell final : public Shell {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;

  WindowPtr window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<WindowPtr> build_window(const WindowSpec& spec) override;
  Status emit(std::string_view event, const ordered_json& payload) override;
  Status emit_to(std::string_view target, std::string_view event, const ordered_json& payload) override;
  ListenerId listen(std::string event, std::function<void(const ordered_json&)> handler) override;
  void unlisten(ListenerId id) override;
  bool on_main_thread() const override;
  Status post_to_main(std::function<void()> job) override;
  Status post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) override;
  std::optional<Monitor> primary_monitor() override;
  void set_command_handler(CommandHandler handler) override;
  int run(std::function<void()> on_ready) override;
  [[noreturn]] void exit(int code) override;

  // Runs `f` on the main thread and returns its result; f returns a Status or a Result.
  template <class F>
  auto on_main(F f) -> decltype(f()) {
    if (on_main_thread()) return f();
    auto r = run_on_main_thread_blocking(*this, std::move(f), std::chrono::seconds(5));
    if (!r) return fail("the main thread did not carry out the window operation in time");
    return std::move(*r);
  }

  std::shared_ptr<GtkWindowImpl> gtk_window(std::string_view label);
  const GtkShellOptions& options() const { return options_; }
  WebKitWebContext* web_context() const { return context_.get(); }
  EventRouter& router() { return router_; }
  CommandHandler command_handler();
  void forget_window(const std::string& label);
  // A live web view to relate a new one to, so that every window shares one web process.
  WebKitWebView* related_view();
  // The label of the window that shows `view`, if one does.
  std::optional<std::string> label_of(WebKitWebView* view);
  ReplyBodies& reply_bodies() { return reply_bodies_; }
  [[noreturn]] void restart();
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  static gboolean drain_jobs(gpointer self);
  void deliver(std::string_view event, std::optional<std::string_view> target, const ordered_json& payload);

  GtkShellOptions options_;
  std::thread::id main_thread_;
  std::chrono::steady_clock::time_point started_;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<TestControl> test_control_;

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
  BackendListeners listeners_;
  CommandHandler command_handler_;

  std::mutex jobs_mutex_;
  std::deque<std::function<void()>> jobs_;
  bool drain_scheduled_ = false;
  MainLoopTimers timers_;
  std::atomic<bool> loop_ended_{false};
  bool running_ = false;  // inside run(): the loop is the program's, and ends it with its last window
  int exit_code_ = 0;
  EventRouter router_;
  ReplyBodies reply_bodies_;
};

}  // namespace dorv::shell::gtk
