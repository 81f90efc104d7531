#pragma once
// An in-memory shell that records what it was asked. Its "main thread" is the thread that
// created it; jobs posted from elsewhere wait in a queue until the test pumps it.
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "shell/child_windows.hpp"
#include "shell/backend_listeners.hpp"
#include "shell/shell.hpp"

namespace dorv::shell::fake {

// Thrown by FakeShell::exit so that a test can see the process would have ended.
struct Exited {
  int code;
};

class FakeShell;

// Models what the tests check: geometry, visibility and attached children.
class FakeWindow : public Window, public std::enable_shared_from_this<FakeWindow> {
 public:
  FakeWindow(FakeShell& shell, WindowSpec spec);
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

  // Test side.
  const WindowSpec& spec() const { return spec_; }
  // Runs the handlers, then emits the page event of that kind, as the real shell does for a change
  // the window manager reports.
  void fire(WindowEvent event);
  // The window manager's close (Alt+F4, a taskbar's close), which a handler may refuse.
  Status close_by_window_manager();
  void fail_operation(const std::string& op, std::string error);  // that op answers the error
  bool visible() const;
  bool ignores_cursor() const;
  PhysicalPosition position() const;
  PhysicalSize size() const;
  void set_monitor(std::optional<Monitor> monitor);
  void set_scale(double scale);
  bool sticky() const;
  bool always_on_top() const;
  std::optional<Rgba> background() const;
  // The label of the window this one is attached to, if any.
  std::optional<std::string> parent_label() const;

 private:
  Status record(const std::string& op, const std::string& detail = {});
  // The program moved this window: its children follow, its parent keeps the new offset.
  void moved_to(PhysicalPosition position);
  FakeShell& shell_;
  WindowSpec spec_;
  mutable std::mutex mutex_;
  bool visible_;
  bool ignore_cursor_ = false;
  PhysicalPosition position_{};
  PhysicalSize size_{};
  double scale_ = 1.0;
  std::optional<Monitor> monitor_;
  std::map<std::string, std::string> failures_;
  std::vector<std::function<void(const WindowEvent&)>> handlers_;
  bool sticky_ = false;
  bool always_on_top_ = false;
  std::optional<Rgba> background_;
  ChildWindows children_;
  std::weak_ptr<FakeWindow> parent_;
  friend class FakeShell;
};

struct EmittedEvent {
  std::optional<std::string> target;  // absent: to every window
  std::string event;
  ordered_json payload;
};

class FakeShell : public Shell {
 public:
  FakeShell();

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
  int run(std::function<void()> on_ready) override;  // runs on_ready, pumps, returns 0
  [[noreturn]] void exit(int code) override;

  // Test side.
  // Every window operation and shell call, in order: "main:show", "policy:accessory" ...
  std::vector<std::string> trace() const;
  void clear_trace();
  void note(std::string entry);  // used by FakeWindow
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  void clear_events();
  // Runs posted jobs until the queue is empty; returns how many ran.
  std::size_t pump();
  // Drops the posted jobs unrun, as a shell that goes away does; returns how many there were.
  std::size_t drop_jobs();
  // The timers' clock stands still until the test moves it: the delays still to run, soonest first.
  std::vector<std::chrono::milliseconds> timers() const;
  // Moves the timers' clock on and runs the jobs that fell due, in order; returns how many ran.
  std::size_t advance(std::chrono::milliseconds elapsed);
  // Hands a page call to the command handler, as the bridge does; false when the name was unknown.
  bool invoke(Invocation invocation);
  void fail_build(std::string label, std::string error);
  void set_primary_monitor(std::optional<Monitor> monitor);
  void remove_window(const std::string& label);
  // The scale factor of windows built from now on.
  void set_default_scale(double scale);

 private:
  // Records the event and runs the back-end listeners of its name (targeted or not).
  Status deliver(std::optional<std::string> target, std::string_view event, const ordered_json& payload);

  mutable std::mutex mutex_;
  std::thread::id main_thread_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::map<std::string, std::string> build_failures_;
  std::vector<std::string> trace_;
  std::vector<EmittedEvent> events_;
  BackendListeners listeners_;
  std::deque<std::function<void()>> jobs_;
  std::chrono::milliseconds now_{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;  // by due time
  std::optional<Monitor> primary_;
  CommandHandler command_handler_;
  double default_scale_ = 1.0;
};

}  // namespace dorv::shell::fake
