/*
 * Converts logical geometry to physical pixels and keeps the list of children that must move, hide
 * and show with their parent. Children are matched by label and held weakly, so the list keeps no
 * window alive. The mutex guards the list and the set of labels hidden with the parent; calls into
 * a child are made on a snapshot with the mutex free.
 */
#include "shell/child_windows.hpp"

#include <algorithm>
#include <cmath>

namespace dorv::shell {

// At scale 1.5, a logical 101 is 151.5 and becomes 152, while -101 becomes -152.
std::int32_t to_physical_pixels(double logical, double scale) {
  // std::round takes halves away from zero.
  return static_cast<std::int32_t>(std::round(logical * scale));
}

Status Window::set_logical_position(LogicalPosition position) {
  double s = TRY(scale_factor());
  return set_position({to_physical_pixels(position.x, s), to_physical_pixels(position.y, s)});
}

Status Window::set_logical_size(LogicalSize size) {
  double s = TRY(scale_factor());
  // At least one pixel each way: a negative value cast to unsigned would turn into a huge size.
  auto width = std::max(1, to_physical_pixels(size.width, s));
  auto height = std::max(1, to_physical_pixels(size.height, s));
  return set_size({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
}

void ChildWindows::attach(const WindowPtr& child, PhysicalPosition offset) {
  std::lock_guard lock(mutex_);
  for (auto& c : children_)
    if (c.label == child->label()) {
      // Attaching a known label again replaces its entry, so a label has one entry and one offset.
      c.window = child;
      c.offset = offset;
      return;
    }
  children_.push_back({child, child->label(), offset});
}

bool ChildWindows::detach(const std::string& label) {
  std::lock_guard lock(mutex_);
  hidden_with_parent_.erase(label);
  auto it = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.label == label; });
  if (it == children_.end()) return false;
  children_.erase(it);
  return true;
}

bool ChildWindows::contains(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return std::any_of(children_.begin(), children_.end(), [&](const Child& c) { return c.label == label; });
}

std::vector<std::string> ChildWindows::labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& c : children_) out.push_back(c.label);
  return out;
}

void ChildWindows::set_offset(const std::string& label, PhysicalPosition offset) {
  std::lock_guard lock(mutex_);
  for (auto& c : children_)
    if (c.label == label) c.offset = offset;
}

void ChildWindows::forget_hidden(const std::string& label) {
  std::lock_guard lock(mutex_);
  hidden_with_parent_.erase(label);
}

std::vector<ChildWindows::Child> ChildWindows::snapshot() const {
  std::lock_guard lock(mutex_);
  return children_;
}

void ChildWindows::follow(PhysicalPosition parent) {
  for (auto& c : snapshot())
    // A child closed mid-way has nowhere to go.
    if (auto w = c.window.lock()) (void)w->set_position({parent.x + c.offset.x, parent.y + c.offset.y});
}

void ChildWindows::hide_all() {
  std::set<std::string> hidden;
  for (auto& c : snapshot()) {
    auto w = c.window.lock();
    if (!w) continue;
    auto visible = w->is_visible();
    if (!visible || !*visible) continue;
    // Only a child whose hide succeeded is remembered, so a later show does not touch the others.
    if (w->hide()) hidden.insert(c.label);
  }
  // After the hides: each child's own hide tells this set to forget it.
  std::lock_guard lock(mutex_);
  hidden_with_parent_.insert(hidden.begin(), hidden.end());
}

void ChildWindows::show_hidden() {
  std::set<std::string> hidden;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole set empties it, so a second show in a row brings nothing back.
    hidden.swap(hidden_with_parent_);
  }
  for (auto& c : snapshot())
    if (hidden.contains(c.label))
      if (auto w = c.window.lock()) (void)w->show();  // a child closed mid-way stays closed
}

}  // namespace dorv::shell
