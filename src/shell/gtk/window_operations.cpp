// The "plugin:window|..." operations: a page moves, sizes and asks about its own window or another.
#include <cmath>

#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_calls.hpp"

namespace dorv::shell::gtk {
namespace {

// Each inner pair starts with a string, so the JSON library reads the braces as an object,
// {"x":..,"y":..}, not as an array of arrays.
ordered_json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
ordered_json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
// An absent monitor becomes JSON null, not an error, so the page can tell "no monitor" from a
// failed call.
ordered_json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", position_json(m->position)},
          {"size", size_json(m->size)},
          {"scaleFactor", m->scale_factor},
          {"workArea", {{"position", position_json(m->work_position)}, {"size", size_json(m->work_size)}}}};
}

// One operation on an existing window, as the page called it.
struct WindowCall {
  // Both members are references, so a WindowCall must not outlive the window and arguments it was
  // built from; window_operation keeps it on the stack for one call.
  GtkWindowImpl& w;
  const CallArgs& args;
  // A page size or position in physical pixels: logical unless the call says `physical`.
  Result<double> scaled(double v) const {
    // An absent flag means logical units; an error from reading it goes back to the caller instead
    // of counting as false.
    bool physical = TRY(args.opt<bool>("physical")).value_or(false);
    // With a scale factor of 2, a width of 800 becomes 1600, or stays 800 when `physical` is true.
    // If the scale factor can't be read, 1.0 is used, so the value passes through unchanged.
    return physical ? v : v * w.scale_factor().value_or(1.0);
  }
};

using WindowOperation = Result<ordered_json> (*)(WindowCall&);

// Tests one bit of the state GDK holds for the window, shared by the minimized, maximized and
// fullscreen questions.
Result<ordered_json> window_state_bit(GtkWindowImpl& w, GdkWindowState bit) {
  // A GTK widget has no GdkWindow until it is realized. The empty state then makes every bit
  // answer false instead of passing null to GDK.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  return ordered_json((state & bit) != 0);
}

Result<ordered_json> set_size(WindowCall& c) {
  double width = TRY(c.args.arg<double>("width")), height = TRY(c.args.arg<double>("height"));
  // Written as a negated "all in range" test so that NaN, which fails every comparison, is refused
  // too. The limit applies to the number as the page sent it, before scaling, and keeps the later
  // conversion to 32 bits from being handed huge values.
  if (!(width > 0 && height > 0 && width < 1e6 && height < 1e6)) return fail("invalid window size");
  // lround rounds halves away from zero: 333 at scale 1.5 is 499.5 and becomes 500. A plain cast
  // would cut it to 499.
  TRY(c.w.set_size({static_cast<std::uint32_t>(std::lround(TRY(c.scaled(width)))),
                    static_cast<std::uint32_t>(std::lround(TRY(c.scaled(height))))}));
  return ordered_json(nullptr);
}

Result<ordered_json> set_position(WindowCall& c) {
  double x = TRY(c.args.arg<double>("x")), y = TRY(c.args.arg<double>("y"));
  // Negative coordinates are valid, since a window may lie left of or above the origin; just the
  // magnitude is limited, and NaN fails here as well.
  if (!(std::abs(x) < 1e6 && std::abs(y) < 1e6)) return fail("invalid window position");
  TRY(c.w.set_position({static_cast<std::int32_t>(std::lround(TRY(c.scaled(x)))),
                        static_cast<std::int32_t>(std::lround(TRY(c.scaled(y))))}));
  return ordered_json(nullptr);
}

// Maps the operation name to its handler. The table is built on the first call and shared
// afterwards. The lambdas capture nothing, which lets them convert to the plain function pointer
// type; a handler needing more state must get it through WindowCall. Handlers with nothing to
// report return JSON null, and TRY leaves with the error before that value is made.
const std::map<std::string, WindowOperation, std::less<>>& window_operations() {
  static const std::map<std::string, WindowOperation, std::less<>> table = {
      {"show", [](WindowCall& c) -> Result<ordered_json> { return TRY(c.w.show()), ordered_json(nullptr); }},
      {"hide", [](WindowCall& c) -> Result<ordered_json> { return TRY(c.w.hide()), ordered_json(nullptr); }},
      {"close", [](WindowCall& c) -> Result<ordered_json> { return TRY(c.w.close()), ordered_json(nullptr); }},
      {"center", [](WindowCall& c) -> Result<ordered_json> { return c.w.center(), ordered_json(nullptr); }},
      {"start_dragging", [](WindowCall& c) -> Result<ordered_json> { return c.w.start_dragging(), ordered_json(nullptr); }},
      {"set_size", set_size},
      {"set_position", set_position},
      {"set_ignore_cursor_events",
       [](WindowCall& c) -> Result<ordered_json> {
         // The inner TRY runs first, so a missing or mistyped argument fails before the window is
         // touched.
         TRY(c.w.set_ignore_cursor_events(TRY(c.args.arg<bool>("ignore"))));
         return ordered_json(nullptr);
       }},
      {"set_focusable",
       [](WindowCall& c) -> Result<ordered_json> {
         TRY(c.w.set_focusable(TRY(c.args.arg<bool>("focusable"))));
         return ordered_json(nullptr);
       }},
      {"inner_size", [](WindowCall& c) -> Result<ordered_json> { return size_json(TRY(c.w.inner_size())); }},
      {"outer_size", [](WindowCall& c) -> Result<ordered_json> { return size_json(TRY(c.w.outer_size())); }},
      {"outer_position", [](WindowCall& c) -> Result<ordered_json> { return position_json(TRY(c.w.outer_position())); }},
      {"inner_position", [](WindowCall& c) -> Result<ordered_json> { return position_json(TRY(c.w.outer_position())); }},
      {"scale_factor", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(TRY(c.w.scale_factor())); }},
      {"is_visible", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(TRY(c.w.is_visible())); }},
      {"current_monitor", [](WindowCall& c) -> Result<ordered_json> { return monitor_json(TRY(c.w.current_monitor())); }},
      {"is_focused", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(c.w.is_focused()); }},
      {"title",
       [](WindowCall& c) -> Result<ordered_json> {
         // GTK returns null for a window whose title was never set, and building a JSON string
         // from a null pointer is undefined. The text belongs to GTK and is copied into the
         // result.
         const char* title = gtk_window_get_title(c.w.gtk_window());
         return ordered_json(title ? title : "");
       }},
      {"is_always_on_top", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(c.w.spec().always_on_top); }},
      {"is_decorated",
       [](WindowCall& c) -> Result<ordered_json> {
         // gboolean is an int, so without the cast the page would receive 1 or 0 instead of true
         // or false.
         return ordered_json(static_cast<bool>(gtk_window_get_decorated(c.w.gtk_window())));
       }},
      {"is_resizable", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(c.w.spec().resizable); }},
      {"is_closable", [](WindowCall&) -> Result<ordered_json> { return ordered_json(true); }},
      {"is_enabled", [](WindowCall&) -> Result<ordered_json> { return ordered_json(true); }},
      {"is_minimizable", [](WindowCall&) -> Result<ordered_json> { return ordered_json(true); }},
      {"is_maximizable", [](WindowCall&) -> Result<ordered_json> { return ordered_json(true); }},
      {"is_minimized", [](WindowCall& c) { return window_state_bit(c.w, GDK_WINDOW_STATE_ICONIFIED); }},
      {"is_maximized", [](WindowCall& c) { return window_state_bit(c.w, GDK_WINDOW_STATE_MAXIMIZED); }},
      {"is_fullscreen", [](WindowCall& c) { return window_state_bit(c.w, GDK_WINDOW_STATE_FULLSCREEN); }},
  };
  return table;
}

// Without a display the loop doesn't run and the page gets an empty array, not an error.
ordered_json available_monitors() {
  ordered_json out = ordered_json::array();
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int s = gdk_monitor_get_scale_factor(m);
    // GDK reports geometry in application pixels, so it is multiplied by the monitor's scale: 1920
    // by 1080 at scale 2 is reported as 3840 by 2160.
    out.push_back({{"position", {{"x", g.x * s}, {"y", g.y * s}}},
                   {"size", {{"width", g.width * s}, {"height", g.height * s}}},
                   {"scaleFactor", s}});
  }
  return out;
}

Result<ordered_json> cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  // Each lookup depends on the one before, so a null display or seat carries through to the single
  // check on the pointer.
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json({x, y});
}

}  // namespace

// Answers the questions that concern no particular window first, then finds the target window and
// runs its handler from the table. It calls GTK and GDK directly, so it must run on the main
// thread.
Result<ordered_json> window_operation(GtkShell& shell, const std::string& caller, const ShellOperation& op,
                                      const CallArgs& args) {
  if (op.operation == "get_all_windows") {
    ordered_json labels = ordered_json::array();
    for (auto& l : shell.window_labels()) labels.push_back(l);
    return labels;
  }
  if (op.operation == "primary_monitor") return monitor_json(shell.primary_monitor());
  if (op.operation == "available_monitors") return available_monitors();
  if (op.operation == "cursor_position") return cursor_position();

  // Without a label the operation applies to the window that made the call.
  std::string label = TRY(args.opt<std::string>("label")).value_or(caller);
  auto w = shell.gtk_window(label);
  // A window can still be found by its label after it has stopped being alive, so both are checked
  // before a handler uses it.
  if (!w || !w->alive()) return fail("window not found");
  auto it = window_operations().find(op.operation);
  if (it == window_operations().end()) return fail("plugin:window|" + op.operation + " is not supported by this shell");
  WindowCall call{*w, args};
  return it->second(call);
}

}  // namespace dorv::shell::gtk
