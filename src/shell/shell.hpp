#pragma once
// The desktop application shell as the rest of the program sees it: web-view windows by label,
// events into the pages, the main thread. shell/gtk is the real one, shell/fake records calls.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace dorv::shell {

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  PhysicalPosition work_position;  // the work area: the monitor minus panels and docks
  PhysicalSize work_size;
};

// How a window is built. Sizes and positions are logical pixels.
struct WindowSpec {
  std::string label;
  std::string url = "index.html";  // a page of the embedded bundle, with its hash route
  std::string title;
  double width = 800, height = 600;
  std::optional<LogicalPosition> position;
  std::optional<LogicalSize> min_size;
  bool center = false;
  bool visible = true;
  bool focus = true;  // take the focus when first shown
  bool focusable = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool resizable = true;  // by the user; code can always resize
  bool skip_taskbar = false;
  bool content_protected = false;  // kept; X11 cannot exclude a window from capture
  std::string initialization_script;
  std::optional<std::string> parent;  // label of the window this one is attached to
};

class Shell;
class Window;

enum class WindowEventKind { focused, unfocused, moved, resized, close_requested, destroyed };
struct WindowEvent {
  WindowEventKind kind;
  // close_requested by the window manager: the shell's answer, which keep_open() turns into a
  // refusal of the close. Null for the program's own close (Window::close), which goes on.
  bool* refused = nullptr;
  void keep_open() const {
    if (refused) *refused = true;
  }
};

// The page events of a window's own changes, emitted with its label as their target:
// "window:moved" {x, y} (outer position), "window:resized" {width, height} (inner size), both in
// physical pixels, and "window:focused" {focused}. Nothing for the other kinds.
void emit_window_page_event(Shell& shell, Window& window, WindowEventKind kind);

struct Rgba {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

using WindowPtr = std::shared_ptr<Window>;

// A label is letters, digits, "-", "/", ":" and "_", at least one of them: it names the window in
// scripts and addresses, so nothing else may get in.
Status check_window_label(std::string_view label);

// Logical pixels to whole physical pixels at a scale factor, halves away from zero.
std::int32_t to_physical_pixels(double logical, double scale);

// A window's operations run on the main thread: the fake inline, the real shell by posting
// and waiting when called from elsewhere.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status close() = 0;  // the program's close: its handlers run, none can refuse it
  virtual Status destroy() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  virtual Status set_focusable(bool focusable) = 0;
  // Clear background, not opaque: the page's own transparency shows through.
  virtual Status set_transparent_background() = 0;
  // Floating panel: above normal windows, on every workspace, outside the taskbar and pager.
  virtual Status make_panel() = 0;
  virtual Status set_sticky(bool sticky) = 0;
  virtual Status set_background_color(Rgba color) = 0;

  // Requests in logical pixels, turned into physical ones with the window's scale factor.
  virtual Status set_logical_position(LogicalPosition position);
  virtual Status set_logical_size(LogicalSize size);
  // Position and size in one change of the frame.
  virtual Status set_frame(PhysicalPosition position, PhysicalSize size) = 0;

  // An attached child keeps its offset to this window when this window moves, is hidden with it,
  // and is shown again with it when it was visible at the hide. Attaching an attached child again
  // changes nothing; a child has one parent at most.
  virtual Status attach_child(const WindowPtr& child) = 0;
  virtual Status detach_child(const WindowPtr& child) = 0;
  virtual std::vector<std::string> child_labels() = 0;

  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;

  // Handlers run on the main thread.
  virtual void on_window_event(std::function<void(const WindowEvent&)> handler) = 0;

  // Main thread. Runs `job` once the page has said it is ready (its first render is in), or after a
  // limit for a page that never says so; at once when it has. A window shown before that is drawn
  // blank, and its first draw holds the main thread while the page loads.
  virtual void when_page_ready(std::function<void()> job) { job(); }
};

// A reply value already written as JSON text, in dump_json's form.
struct JsonText {
  std::string text;
};

// One page call, as the bridge hands it to the command handler.
struct Invocation {
  std::string command;
  std::variant<json, std::vector<std::uint8_t>> payload;  // a JSON value, or raw bytes
  std::string window;                                     // label of the calling window
  // Resolves (a value) or rejects (an error text) the page's call; call at most once, from any thread.
  std::function<void(Result<ordered_json>)> reply;
  // Optional: the same for a value already written as JSON text, so a long list reaches the page
  // without being built as a value first. Where it is unset, such a value is parsed for `reply`.
  std::function<void(Result<JsonText>)> reply_text;
};

// Returns whether the name was known; when it was not, the shell rejects the call itself.
using CommandHandler = std::function<bool(Invocation)>;

using ListenerId = std::uint64_t;

class Shell {
 public:
  virtual ~Shell() = default;

  virtual WindowPtr window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual Result<WindowPtr> build_window(const WindowSpec& spec) = 0;

  // To every window's page listeners and to the back end's listeners.
  virtual Status emit(std::string_view event, const ordered_json& payload) = 0;
  // To the listeners of one window; listeners registered without a target hear it too.
  virtual Status emit_to(std::string_view target, std::string_view event, const ordered_json& payload) = 0;
  // A back-end listener of an application event; runs on the emitting thread.
  virtual ListenerId listen(std::string event, std::function<void(const ordered_json&)> handler) = 0;
  virtual void unlisten(ListenerId id) = 0;

  virtual bool on_main_thread() const = 0;
  // Runs the job on the main thread, after what is already queued (FIFO).
  virtual Status post_to_main(std::function<void()> job) = 0;
  // Runs the job on the main thread once `delay` has passed, from a timer of the event loop. A job
  // still waiting when the shell goes is dropped, never run.
  virtual Status post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) = 0;

  virtual std::optional<Monitor> primary_monitor() = 0;

  virtual void set_command_handler(CommandHandler handler) = 0;
  // Runs the event loop; `on_ready` runs on the main thread once the loop is ready.
  // Returns the loop's exit code.
  virtual int run(std::function<void()> on_ready) = 0;
  // Ends the process (the fake records the code instead).
  [[noreturn]] virtual void exit(int code) = 0;
};

}  // namespace dorv::shell
