#pragma once
// One window of the GTK shell: a GTK window holding a web view that shows one page. Its code is in
// gtk_window.cpp (the window, its web view and their signals) and gtk_window_children.cpp (the
// frame changed in one request, and the child windows that move, hide and show with it).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/glib_handle.hpp"
#include "shell/child_windows.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/shell.hpp"

namespace dorv::shell::gtk {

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
  Status set_background_color(Rgba color) override;
  // gtk_window_children.cpp: the frame in one change, and the child windows that follow it.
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
  void when_page_ready(std::function<void()> job) override;
  // The page's own ready signal.
  void page_said_ready();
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
  // gtk_window_children.cpp: what the children do when this window moves, hides or shows.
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
  bool page_ready_ = false;
  std::vector<std::function<void()>> on_page_ready_;
  void run_page_ready_jobs();
  std::mutex handlers_mutex_;
  std::vector<std::function<void(const WindowEvent&)>> handlers_;
  ChildWindows children_;
  std::weak_ptr<GtkWindowImpl> parent_;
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

}  // namespace dorv::shell::gtk
