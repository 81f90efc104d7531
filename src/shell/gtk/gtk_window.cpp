// One window: its GTK window, its web view and their signals.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/log.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/gtk_display.hpp"
#include "shell/gtk/gtk_handles.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_dialogs.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/navigation.hpp"

namespace dorv::shell::gtk {

namespace {

int to_logical(double physical, int scale) { return static_cast<int>(std::lround(physical / scale)); }

}  // namespace

GtkWindowImpl::GtkWindowImpl(GtkShell& shell, WindowSpec spec) : shell_(shell), spec_(std::move(spec)) {}

GtkWindowImpl::~GtkWindowImpl() {
  // The handlers hold `this`; a widget that outlives us must not call into a dead window.
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
}

Status GtkWindowImpl::create() {
  auto address = TRY(page_address(spec_.url));

  content_ = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  install_bridge(shell_, *this, content_.get());
  if (!spec_.initialization_script.empty()) {
    UserScriptPtr script(webkit_user_script_new(spec_.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }

  GObjectPtr<WebKitSettings> owned_settings(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_developer_extras(settings, shell_.options().test_control_socket.has_value());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (shell_.options().test_control_socket) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (!has_gpu()) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(), "related-view",
                                       shell_.related_view(), "user-content-manager", content_.get(), "settings",
                                       settings, nullptr));

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, spec_.title.c_str());
  width_ = static_cast<int>(std::lround(spec_.width));
  height_ = static_cast<int>(std::lround(spec_.height));
  gtk_window_set_default_size(w, width_, height_);
  // Not resizable by the user, yet by code: the size hints pin the size and move with set_size.
  gtk_window_set_resizable(w, TRUE);
  if (!spec_.resizable) {
    apply_fixed_size(width_, height_);
  } else if (spec_.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(spec_.min_size->width);
    hints.min_height = static_cast<int>(spec_.min_size->height);
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w, spec_.decorations);
  gtk_window_set_keep_above(w, spec_.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, spec_.skip_taskbar);
  gtk_window_set_accept_focus(w, spec_.focusable);
  gtk_window_set_focus_on_map(w, spec_.focusable && spec_.focus);
  if (spec_.parent) {
    if (auto parent = shell_.gtk_window(*spec_.parent); parent && parent->alive())
      gtk_window_set_transient_for(w, parent->gtk_window());
  }
  if (spec_.position) {
    x_ = static_cast<int>(std::lround(spec_.position->x));
    y_ = static_cast<int>(std::lround(spec_.position->y));
    placed_ = true;
    gtk_window_move(w, x_, y_);
  } else if (spec_.center) {
    center();
  }
  if (spec_.transparent)
    if (auto cleared = set_transparent_background(); !cleared)
      log::warn("app_lib::shell", "window `{}` keeps its background: {}", spec_.label, cleared.error());

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  webkit_web_view_load_uri(view_, address.c_str());
  if (spec_.visible) {
    gtk_widget_show(window_);
    if (spec_.focus && spec_.focusable) gtk_window_present(w);
  }
  return ok();
}

void GtkWindowImpl::apply_fixed_size(int width, int height) {
  pinning_ = false;
  apply_size_range(width, height, width, height);
}

void GtkWindowImpl::apply_size_range(int min_width, int min_height, int max_width, int max_height) {
  min_width_ = min_width;
  min_height_ = min_height;
  max_width_ = max_width;
  max_height_ = max_height;
  GdkGeometry hints{};
  hints.min_width = min_width;
  hints.min_height = min_height;
  hints.max_width = max_width;
  hints.max_height = max_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

int GtkWindowImpl::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

GdkRectangle GtkWindowImpl::logical_frame() const {
  GdkRectangle r{x_, y_, width_, height_};
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk || !gtk_widget_get_mapped(window_)) return r;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  // While the window manager is still framing a new window GDK may answer its 1 x 1 placeholder
  // (0 x 0 once divided by the scale): keep what we asked for until the frame is real.
  if (frame.width > 1 && frame.height > 1) r = frame;
  return r;
}

GdkMonitor* GtkWindowImpl::monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (gdk && gtk_widget_get_mapped(window_)) return gdk_display_get_monitor_at_window(display, gdk);
  GdkRectangle r = logical_frame();
  return gdk_display_get_monitor_at_point(display, r.x + r.width / 2, r.y + r.height / 2);
}

void GtkWindowImpl::center() {
  GdkMonitor* m = monitor();
  if (!m) return;
  GdkRectangle work;
  gdk_monitor_get_workarea(m, &work);
  x_ = work.x + (work.width - width_) / 2;
  y_ = work.y + (work.height - height_) / 2;
  placed_ = true;
  moving_ = true;
  gtk_window_move(GTK_WINDOW(window_), x_, y_);
}

// Whether the kept place leaves the whole window on the work area of the monitor it is on. Where
// it does not, a window manager that frames the window elsewhere keeps it on screen on purpose.
bool GtkWindowImpl::fits_its_monitor() const {
  GdkMonitor* m = monitor();
  if (!m) return false;
  GdkRectangle work;
  gdk_monitor_get_workarea(m, &work);
  return x_ >= work.x && y_ >= work.y && x_ + width_ <= work.x + work.width && y_ + height_ <= work.y + work.height;
}

void GtkWindowImpl::start_dragging() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int px = 0, py = 0;
  gdk_device_get_position(pointer, nullptr, &px, &py);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, px, py, GDK_CURRENT_TIME);
}

bool GtkWindowImpl::is_focused() const { return window_ && gtk_window_has_toplevel_focus(GTK_WINDOW(window_)); }

void GtkWindowImpl::when_loaded(std::function<void()> job) {
  if (loaded_)
    job();
  else
    on_loaded_.push_back(std::move(job));
}

// A page that never says it is ready (a broken bundle) still gets its window.
constexpr std::chrono::milliseconds kPageReadyLimit{2000};

void GtkWindowImpl::when_page_ready(std::function<void()> job) {
  if (page_ready_ || !view_) return job();
  on_page_ready_.push_back(std::move(job));
  if (on_page_ready_.size() > 1) return;
  (void)shell_.post_to_main_after(kPageReadyLimit, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->run_page_ready_jobs();
  });
}

void GtkWindowImpl::page_said_ready() {
  page_ready_ = true;
  run_page_ready_jobs();
}

void GtkWindowImpl::run_page_ready_jobs() {
  auto jobs = std::move(on_page_ready_);
  on_page_ready_.clear();
  for (auto& job : jobs) job();
}

void GtkWindowImpl::run_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Status GtkWindowImpl::show() {
  return when_alive([this]() -> Status {
    if (placed_) {
      moving_ = true;
      reassert_ = !gtk_widget_get_mapped(window_) && fits_its_monitor();
      gtk_window_move(GTK_WINDOW(window_), x_, y_);
    }
    gtk_widget_show(window_);
    children_show();
    return ok();
  });
}

Status GtkWindowImpl::hide() {
  return when_alive([this]() -> Status {
    // While a move of ours is on its way the window manager still has the old place: the kept
    // place is the one asked for.
    if (gtk_widget_get_mapped(window_) && !moving_) {
      gtk_window_get_position(GTK_WINDOW(window_), &x_, &y_);
      placed_ = true;
    }
    gtk_widget_hide(window_);
    if (pinning_) apply_fixed_size(pin_width_, pin_height_);
    children_hide();
    return ok();
  });
}

Status GtkWindowImpl::close() {
  return when_alive([this]() -> Status {
    // The close button's own road: a delete event, whose handlers may keep the window, else it is
    // destroyed. Not gtk_window_close, which ignores a window never shown (the hidden update
    // window). Delivered from the queue, after the caller (often this window's page) is done.
    auto self = shared_from_this();
    return shell_.post_to_main([self, this] {
      if (!window_) return;
      gtk_widget_realize(window_);
      GdkWindow* gdk = gtk_widget_get_window(window_);
      if (!gdk) return;
      GdkEventPtr event(gdk_event_new(GDK_DELETE));
      event->any.window = GDK_WINDOW(g_object_ref(gdk));
      event->any.send_event = TRUE;
      closing_ = true;
      gtk_main_do_event(event.get());
      closing_ = false;
    });
  });
}

Status GtkWindowImpl::destroy() {
  auto self = shared_from_this();
  return shell_.on_main([self, this]() -> Status {
    if (!window_) return ok();
    gtk_widget_destroy(window_);
    return ok();
  });
}

Status GtkWindowImpl::set_focus() {
  return when_alive([this]() -> Status {
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    return ok();
  });
}

Status GtkWindowImpl::set_size(PhysicalSize size) {
  return when_alive([this, size]() -> Status {
    int s = scale();
    width_ = std::max(1, to_logical(size.width, s));
    height_ = std::max(1, to_logical(size.height, s));
    if (!spec_.resizable) apply_fixed_size(width_, height_);
    gtk_window_resize(GTK_WINDOW(window_), width_, height_);
    return ok();
  });
}

Status GtkWindowImpl::set_position(PhysicalPosition position) {
  return when_alive([this, position]() -> Status {
    int s = scale();
    x_ = to_logical(position.x, s);
    y_ = to_logical(position.y, s);
    placed_ = true;
    moving_ = true;
    gtk_window_move(GTK_WINDOW(window_), x_, y_);
    children_follow(true);
    return ok();
  });
}

Status GtkWindowImpl::set_ignore_cursor_events(bool ignore) {
  return when_alive([this, ignore]() -> Status {
    ignore_cursor_ = ignore;
    // An empty input shape lets clicks through to what lies below; GTK keeps it across mapping.
    if (ignore) {
      CairoRegionPtr empty(cairo_region_create());
      gtk_widget_input_shape_combine_region(window_, empty.get());
    } else {
      gtk_widget_input_shape_combine_region(window_, nullptr);
    }
    return ok();
  });
}

Status GtkWindowImpl::set_always_on_top(bool on_top) {
  return when_alive([this, on_top]() -> Status {
    spec_.always_on_top = on_top;
    gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
    return ok();
  });
}

Status GtkWindowImpl::set_focusable(bool focusable) {
  return when_alive([this, focusable]() -> Status {
    spec_.focusable = focusable;
    gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), focusable);
    return ok();
  });
}

Status GtkWindowImpl::set_transparent_background() {
  return when_alive([this]() -> Status {
    // An RGBA visual only takes effect before the window is realized; without a compositor
    // there is none, and the clear web-view background is all we can do.
    if (!gtk_widget_get_realized(window_)) {
      GdkScreen* screen = gtk_widget_get_screen(window_);
      if (GdkVisual* visual = screen ? gdk_screen_get_rgba_visual(screen) : nullptr)
        gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    if (view_) webkit_web_view_set_background_color(view_, &clear);
    return ok();
  });
}

Status GtkWindowImpl::set_background_color(Rgba color) {
  return when_alive([this, color]() -> Status {
    GdkRGBA rgba{color.red, color.green, color.blue, color.alpha};
    if (view_) webkit_web_view_set_background_color(view_, &rgba);
    return ok();
  });
}

Status GtkWindowImpl::make_panel() {
  return when_alive([this]() -> Status {
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_stick(w);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk && gtk_widget_get_mapped(window_))
      gdk_window_set_type_hint(gdk, GDK_WINDOW_TYPE_HINT_UTILITY);
    else
      gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
    return ok();
  });
}

Status GtkWindowImpl::set_sticky(bool sticky) {
  return when_alive([this, sticky]() -> Status {
    if (sticky)
      gtk_window_stick(GTK_WINDOW(window_));
    else
      gtk_window_unstick(GTK_WINDOW(window_));
    return ok();
  });
}

Result<PhysicalPosition> GtkWindowImpl::outer_position() {
  return when_alive([this]() -> Result<PhysicalPosition> { return settled_position(); });
}

Result<PhysicalSize> GtkWindowImpl::inner_size() {
  return when_alive([this]() -> Result<PhysicalSize> {
    int w = width_, h = height_;
    if (gtk_widget_get_mapped(window_)) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    int s = scale();
    return PhysicalSize{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
  });
}

Result<PhysicalSize> GtkWindowImpl::outer_size() {
  return when_alive([this]() -> Result<PhysicalSize> {
    GdkRectangle r = logical_frame();
    int s = scale();
    return PhysicalSize{static_cast<std::uint32_t>(r.width * s), static_cast<std::uint32_t>(r.height * s)};
  });
}

Result<double> GtkWindowImpl::scale_factor() {
  return when_alive([this]() -> Result<double> {
    return static_cast<double>(scale());
  });
}

Result<bool> GtkWindowImpl::is_visible() {
  return when_alive([this]() -> Result<bool> {
    return static_cast<bool>(gtk_widget_get_visible(window_));
  });
}

Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() {
  return when_alive([this]() -> Result<std::optional<Monitor>> {
    GdkMonitor* m = monitor();
    if (!m) return std::optional<Monitor>{};
    return std::optional<Monitor>(describe(m));
  });
}

void GtkWindowImpl::on_window_event(std::function<void(const WindowEvent&)> handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.push_back(std::move(handler));
}

void GtkWindowImpl::fire(WindowEventKind kind) {
  std::vector<std::function<void(const WindowEvent&)>> handlers;
  {
    std::lock_guard lock(handlers_mutex_);
    handlers = handlers_;
  }
  for (auto& h : handlers) h(WindowEvent{kind});
  if (window_) emit_window_page_event(shell_, *this, kind);
}

gboolean GtkWindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->fire(WindowEventKind::focused);
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->fire(WindowEventKind::unfocused);
  return FALSE;
}

gboolean GtkWindowImpl::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(self->window_), &x, &y);
  // The events follow what the window manager reports, whoever asked for the change.
  bool resized = !self->reported_ || event->width != self->reported_width_ || event->height != self->reported_height_;
  self->reported_width_ = event->width;
  self->reported_height_ = event->height;
  // The frame change reached the window manager: from now on only its size is allowed.
  if (self->pinning_ && event->width == self->pin_width_ && event->height == self->pin_height_)
    self->apply_fixed_size(self->pin_width_, self->pin_height_);
  self->width_ = event->width;
  self->height_ = event->height;
  // While a move of ours is on its way, a report of another place is one the window passes
  // through (the screen's corner while a shown window is framed, an older place): the window is
  // where it was asked to be until the window manager says so, or answers the request itself
  // with a place of its own (a synthetic event, which is how it answers a request it changed).
  bool there = x == self->x_ && y == self->y_;
  // A window shown again soon after it was hidden may be framed where the window manager last had
  // it, or where its own placement puts it, rather than at the place asked for: asked once more,
  // unless that place would put part of it off the screen.
  if (self->moving_ && self->reassert_ && !there && !event->send_event && gtk_widget_get_mapped(self->window_)) {
    self->reassert_ = false;
    gtk_window_move(GTK_WINDOW(self->window_), self->x_, self->y_);
  }
  bool settled = !self->moving_ || there || event->send_event;
  bool moved = false;
  if (settled) {
    moved = !self->reported_ || x != self->reported_x_ || y != self->reported_y_;
    bool elsewhere = !there;
    self->reported_x_ = x;
    self->reported_y_ = y;
    self->x_ = x;
    self->y_ = y;
    self->placed_ = true;
    self->moving_ = false;
    if (elsewhere) self->children_follow(false);
  }
  self->reported_ = true;
  if (moved) self->fire(WindowEventKind::moved);
  if (resized) self->fire(WindowEventKind::resized);
  return FALSE;
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  bool refused = false;
  std::vector<std::function<void(const WindowEvent&)>> handlers;
  {
    std::lock_guard lock(self->handlers_mutex_);
    handlers = self->handlers_;
  }
  auto keep = self->shared_from_this();
  // The program's own close is not the window manager's: nobody may refuse it.
  for (auto& h : handlers) h(WindowEvent{WindowEventKind::close_requested, self->closing_ ? nullptr : &refused});
  return refused ? TRUE : FALSE;  // a refused close keeps the window; otherwise GTK destroys it
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  auto keep = self->shared_from_this();
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->on_loaded_.clear();
  self->fire(WindowEventKind::destroyed);
  self->shell_.forget_window(self->spec_.label);
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // A new document: the old page's listeners are gone with it.
    self->loaded_ = false;
    self->page_ready_ = false;
    self->shell_.router().remove_window(self->spec_.label);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    self->loaded_ = true;
    auto jobs = std::move(self->on_loaded_);
    self->on_loaded_.clear();
    for (auto& job : jobs) job();
  }
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  std::string scheme = uri.substr(0, uri.find(':'));

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (opens_in_desktop_handler(uri)) {
      if (self->shell_.options().open_external) self->shell_.options().open_external(uri);
    } else {
      log::warn("app_lib::shell", "refused to open a new window for a {} address", scheme.empty() ? "malformed" : scheme);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Our pages only: any other origin is refused, in the top document and in frames.
  if (is_allowed_navigation(uri, kPageOrigin)) return FALSE;
  log::warn("app_lib::shell", "refused navigation of window '{}' to another origin ({})", self->spec_.label,
            scheme.empty() ? "malformed address" : scheme + ":");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkWindowImpl::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  return run_script_dialog(*static_cast<GtkWindowImpl*>(self), dialog);
}

void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  log::error("app_lib::shell", "the web process of window '{}' ended ({}); reloading", self->spec_.label,
             reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
  webkit_web_view_reload(view);
}

}  // namespace dorv::shell::gtk
