#pragma once
// Shared by the few translation units of the GTK shell; nothing outside shell/gtk includes it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/glib_handle.hpp"
#include "shell/child_windows.hpp"
#include "shell/backend_listeners.hpp"
#include "shell/event_router.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/main_thread.hpp"

namespace dorv::shell::gtk {

// WebKit's boxed types, reference-counted like GObjects but with functions of their own.
using UserScriptPtr = Shared<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
using ScriptReplyPtr = Shared<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

class GtkShell;

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  GtkWindowImpl(GtkShell& shell, WindowSpec spec);
  ~GtkWindowImpl() override;
  const std::string& label() const override { return spec_.label; }

  Status show() override;
  Status hide() override;
  Status close() override;
  Status destroy() override;
  Status set_focus() override;
  Status set_size(PhysicalSize size) override;
  Status set_position(PhysicalPosition position) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_always_on_top(bool on_top) override;
  Status set_focusable(bool focusable) override;
  Status set_transparent_background() override;
  Status make_panel() override;
  Status set_sticky(bool sticky) override;
  // gtk_window_layer.cpp: the frame, the background and the child windows.
  Status set_background_color(Rgba color) override;
  Status set_frame(PhysicalPosition position, PhysicalSize size) override;
  Status attach_child(const WindowPtr& child) override;
  Status detach_child(const WindowPtr& child) override;
  std::vector<std::string> child_labels() override;

  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalSize> outer_size() override;
  Result<double> scale_factor() override;
  Result<bool> is_visible() override;
  Result<std::optional<Monitor>> current_monitor() override;

  void on_window_event(std::function<void(const WindowEvent&)> handler) override;

  // Main thread only from here on.
  Status create();
  void center();
  bool fits_its_monitor() const;
  void start_dragging();
  bool is_focused() const;
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  const WindowSpec& spec() const { return spec_; }
  bool alive() const { return window_ != nullptr; }
  bool loaded() const { return loaded_; }
  // Runs `job` once the page has finished loading (at once when it has).
  void when_loaded(std::function<void()> job);
  // Evaluates a script in the page; the result is dropped.
  void run_script(const std::string& script);

 private:
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  template <class F>
  auto when_alive(F f) -> decltype(f());
  void fire(WindowEventKind kind);
  // gtk_window_layer.cpp: what the children do when this window moves, hides or shows.
  PhysicalPosition physical_position() const;
  PhysicalPosition settled_position();
  void children_follow(bool moved_by_program);
  void children_hide();
  void children_show();
  void apply_fixed_size(int width, int height);
  void apply_size_range(int min_width, int min_height, int max_width, int max_height);
  // Logical rectangle, also for a hidden window.
  GdkRectangle logical_frame() const;
  GdkMonitor* monitor() const;
  int scale() const;

  GtkShell& shell_;
  WindowSpec spec_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;
  bool loaded_ = false;
  bool ignore_cursor_ = false;
  int x_ = 0, y_ = 0;  // logical position, kept while hidden
  bool placed_ = false;
  bool closing_ = false;  // the delete event under way is the program's own close
  bool moving_ = false;  // moved by the program, not reported by the window manager since
  bool reassert_ = false;  // shown again at a kept place on screen: asked once more if framed elsewhere
  int width_ = 0, height_ = 0;  // logical client size
  // Not resizable: the size range its hints allow now, and the size its hints are pinned to once
  // the window manager reports it (a frame change allows the old size and the new one until then).
  int min_width_ = 0, min_height_ = 0, max_width_ = 0, max_height_ = 0;
  bool pinning_ = false;
  int pin_width_ = 0, pin_height_ = 0;
  // The frame the window manager last reported (logical): the moved and resized events go by it.
  bool reported_ = false;
  int reported_x_ = 0, reported_y_ = 0, reported_width_ = 0, reported_height_ = 0;
  std::vector<std::function<void()>> on_loaded_;
  std::mutex handlers_mutex_;
  std::vector<std::function<void(const WindowEvent&)>> handlers_;
  ChildWindows children_;
  std::weak_ptr<GtkWindowImpl> parent_;
};

class TestControl;

// One-shot timers of the main loop. Those still pending when this goes are removed from the loop,
// so none can run after its owner is gone.
class MainLoopTimers {
 public:
  MainLoopTimers() = default;
  MainLoopTimers(const MainLoopTimers&) = delete;
  MainLoopTimers& operator=(const MainLoopTimers&) = delete;
  ~MainLoopTimers();  // main thread
  void add(std::chrono::milliseconds delay, std::function<void()> job);

 private:
  struct Pending;
  static gboolean fire(gpointer pending);
  std::mutex mutex_;
  std::set<guint> sources_;
};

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
};

// Runs an operation on the main thread while the window still exists.
template <class F>
auto GtkWindowImpl::when_alive(F f) -> decltype(f()) {
  auto self = shared_from_this();
  return shell_.on_main([self, this, f = std::move(f)]() -> decltype(f()) {
    if (!window_) return fail("window `" + spec_.label + "` was destroyed");
    return f();
  });
}

// gtk_x11.cpp (Xlib's names stay in that file): the X window of a realized widget, 0 without one.
unsigned long x11_window_id(GtkWidget* widget);
// gtk_window.cpp: a monitor as the shell interface describes it (physical pixels).
Monitor describe(GdkMonitor* m);
// gtk_window.cpp: whether the machine has a GPU (a DRM render node).
bool has_gpu();

// page_scheme.cpp: serves the embedded pages under the page scheme.
void register_page_scheme(GtkShell& shell, WebKitWebContext* context);
// The page address of a spec's url ("index.html#/notch" -> "app://localhost/index.html#/notch").
Result<std::string> page_address(std::string_view url);
// bridge.cpp: adds the bridge script and the message handler for one window's web view.
void install_bridge(GtkShell& shell, GtkWindowImpl& window, WebKitUserContentManager* content);
// The script that delivers an event to handlers of one window's page.
std::string delivery_script(const std::vector<std::uint64_t>& ids, std::string_view event, const ordered_json& payload);
// page_dialogs.cpp: alert and confirm as native dialogs.
gboolean run_script_dialog(GtkWindowImpl& window, WebKitScriptDialog* dialog);

// test_control.cpp
class TestControl {
 public:
  static std::unique_ptr<TestControl> start(GtkShell& shell, const std::filesystem::path& socket);
  virtual ~TestControl() = default;
  // The test-only script added to every page's frames.
  static const char* frame_probe_script();
  // Follows whether the page of a window says it is ready (the test driver waits for that).
  static void watch_page(WebKitUserContentManager* content);
};

}  // namespace dorv::shell::gtk
