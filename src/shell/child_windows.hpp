#pragma once
// The children attached to one window. X11 neither moves nor hides a window's children with it,
// so every shell keeps them here and calls in when the parent moves, hides or shows.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace dorv::shell {

class ChildWindows {
 public:
  // `offset`: the child's outer position minus the parent's, physical pixels.
  void attach(const WindowPtr& child, PhysicalPosition offset);
  bool detach(const std::string& label);
  bool contains(const std::string& label) const;
  std::vector<std::string> labels() const;

  // The program moved the child: it keeps its new place relative to the parent.
  void set_offset(const std::string& label, PhysicalPosition offset);
  // The child was hidden on its own: showing the parent leaves it hidden.
  void forget_hidden(const std::string& label);

  // The parent is now at `parent`: every child moves to keep its offset.
  void follow(PhysicalPosition parent);
  // The parent was hidden: the visible children are hidden and remembered.
  void hide_all();
  // The parent was shown: the children remembered at its hide are shown again.
  void show_hidden();

 private:
  struct Child {
    std::weak_ptr<Window> window;
    std::string label;
    PhysicalPosition offset;
  };
  // Copies taken under the lock; the children are called without it, as they call back in.
  std::vector<Child> snapshot() const;

  mutable std::mutex mutex_;
  std::vector<Child> children_;
  std::set<std::string> hidden_with_parent_;
};

}  // namespace dorv::shell
