#pragma once
// The least of the panel toolkit that start-up needs.
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/app.hpp"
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

PanelRegistry& panel_registry(app::App& app);

void make_window_transparent(const shell::WindowPtr& window);
void convert_to_panel(app::App& app, const shell::WindowPtr& window);
void reapply_panel_space_behavior(app::App& app, const std::string& label);
// Registered on "main": every focus change restyles it.
void on_main_window_focus(app::App& app, const shell::WindowEvent& event);
void restyle_main_window(app::App& app);
inline constexpr std::chrono::milliseconds kRestyleDelay{400};
// Runs restyle_main_window once more 400 ms from now, from a timer of the main loop (which goes
// with the shell, where a sleeping thread could outlive it). The timer holds the application only
// weakly. Fails when the timer cannot be set.
Status restyle_main_window_later(const std::shared_ptr<app::App>& app);

}  // namespace dorv::windows
