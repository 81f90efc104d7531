// The parts of a window that X11 leaves to the program: child windows that move, hide and show
// with their parent, and the frame in one change.
#include <cmath>

#include "shell/gtk/gtk_window.hpp"

namespace dorv::shell::gtk {

PhysicalPosition GtkWindowImpl::physical_position() const {
  int s = scale();
  return {x_ * s, y_ * s};
}

// Where the window is for its children's offsets: the place the program asked for until the window
// manager reports the window again, after that where the window manager has it now. The place of
// its last report can be one the window passed through while the window manager framed it.
PhysicalPosition GtkWindowImpl::settled_position() {
  if (!window_ || !gtk_widget_get_mapped(window_)) return physical_position();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(window_), &frame);
  // GDK answers a 1 x 1 placeholder while the window manager is still framing the window.
  if (frame.width <= 1 || frame.height <= 1) return physical_position();
  if (moving_) {
    // A window manager may put a window it maps where it was asked without a word to it (only the
    // reparenting's report of the screen's corner comes): found there, the move is over, else a
    // user's move afterwards would read as the asked place until it ends.
    if (frame.x != x_ || frame.y != y_) return physical_position();
    moving_ = false;
  }
  int s = scale();
  return {frame.x * s, frame.y * s};
}

void GtkWindowImpl::children_follow(bool moved_by_program) {
  auto here = physical_position();
  children_.follow(here);
  // A place the program chose is the child's new offset; a place the window manager reports may
  // be an old one still on its way, and would move the offset away for good.
  if (!moved_by_program) return;
  if (auto parent = parent_.lock(); parent && parent->alive()) {
    auto at = parent->settled_position();
    parent->children_.set_offset(spec_.label, {here.x - at.x, here.y - at.y});
  }
}

void GtkWindowImpl::children_hide() {
  children_.hide_all();
  if (auto parent = parent_.lock()) parent->children_.forget_hidden(spec_.label);
}

void GtkWindowImpl::children_show() { children_.show_hidden(); }

Status GtkWindowImpl::attach_child(const WindowPtr& child) {
  auto impl = std::dynamic_pointer_cast<GtkWindowImpl>(child);
  if (!impl || impl.get() == this) return fail("window `" + (child ? child->label() : std::string()) + "` cannot be attached");
  return when_alive([this, impl]() -> Status {
    if (!impl->alive()) return fail("window `" + impl->label() + "` was destroyed");
    auto old = impl->parent_.lock();
    if (old && old.get() != this) old->children_.detach(impl->label());
    impl->parent_ = weak_from_this();
    auto at = settled_position();
    auto child_at = impl->settled_position();
    children_.attach(impl, {child_at.x - at.x, child_at.y - at.y});
    // Above its parent, as a child is ordered.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(impl->gtk_window())); gdk && gtk_widget_get_mapped(GTK_WIDGET(impl->gtk_window())))
      gdk_window_raise(gdk);
    return ok();
  });
}

Status GtkWindowImpl::detach_child(const WindowPtr& child) {
  auto impl = std::dynamic_pointer_cast<GtkWindowImpl>(child);
  if (!impl) return ok();
  return when_alive([this, impl]() -> Status {
    if (children_.detach(impl->label())) impl->parent_.reset();
    return ok();
  });
}

std::vector<std::string> GtkWindowImpl::child_labels() { return children_.labels(); }

Status GtkWindowImpl::set_frame(PhysicalPosition position, PhysicalSize size) {
  return when_alive([this, position, size]() -> Status {
    int s = scale();
    x_ = static_cast<int>(std::lround(static_cast<double>(position.x) / s));
    y_ = static_cast<int>(std::lround(static_cast<double>(position.y) / s));
    width_ = std::max(1, static_cast<int>(std::lround(static_cast<double>(size.width) / s)));
    height_ = std::max(1, static_cast<int>(std::lround(static_cast<double>(size.height) / s)));
    placed_ = true;
    moving_ = true;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk && gtk_widget_get_mapped(window_)) {
      // GTK moves a shown window at once and resizes it in its next layout: two changes on
      // screen. One move-and-resize request to the toplevel instead. The window manager applies
      // new size hints at once, in place, and reads them when it comes to them, not as they were
      // sent: hints for the new size alone would resize the window where it is, before the
      // request moves it. Until the window manager reports the new size, the hints allow both.
      if (!spec_.resizable) {
        apply_size_range(std::min(min_width_, width_), std::min(min_height_, height_), std::max(max_width_, width_),
                         std::max(max_height_, height_));
        GdkGeometry hints{};
        hints.min_width = min_width_;
        hints.min_height = min_height_;
        hints.max_width = max_width_;
        hints.max_height = max_height_;
        gdk_window_set_geometry_hints(gdk, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
        pinning_ = true;
        pin_width_ = width_;
        pin_height_ = height_;
      }
      gdk_window_move_resize(gdk, x_, y_, width_, height_);
    } else {
      if (!spec_.resizable) apply_fixed_size(width_, height_);
      gtk_window_move(GTK_WINDOW(window_), x_, y_);
    }
    gtk_window_resize(GTK_WINDOW(window_), width_, height_);
    children_follow(true);
    return ok();
  });
}

}  // namespace dorv::shell::gtk
