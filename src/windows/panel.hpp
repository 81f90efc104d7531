#pragma once
// The least of the panel toolkit that start-up needs.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/app.hpp"
#include "shell/shell.hpp"

namespace dorv::windows {

// Labels of the windows turned into panels.
class PanelRegistry {
 public:
  void add(const std::string& label) {
    std::lock_guard lock(mutex_);
    labels_.insert(label);
  }
  bool contains(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return labels_.contains(label);
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> labels_;
};

PanelRegistry& panel_registry(host::App& app);

void make_window_transparent(const shell::WindowPtr& window);
void convert_to_panel(host::App& app, const shell::WindowPtr& window);
void reapply_panel_space_behavior(host::App& app, const std::string& label);
// Registered on "main": every focus change restyles it.
void on_main_window_focus(host::App& app, const shell::WindowEvent& event);
void restyle_main_window(host::App& app);
// Body of the detached thread: sleeps 400 ms, then posts restyle_main_window. It holds the
// application only weakly: the thread is never joined and may outlive it.
void restyle_main_window_later(std::weak_ptr<host::App> app);

}  // namespace dorv::windows
