#pragma once
// The panel toolkit: transparency, panels, their workspace behaviour on focus, child windows.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/app.hpp"
#include "shell/shell.hpp"

namespace dorv::windows {

// The windows turned into panels, by label; an entry is replaced by a newer panel of its label
// and never removed.
class PanelRegistry {
 public:
  void add(const shell::WindowPtr& panel) {
    std::lock_guard lock(mutex_);
    panels_[panel->label()] = panel;
  }
  shell::WindowPtr find(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = panels_.find(label);
    return it == panels_.end() ? nullptr : it->second;
  }
  bool contains(const std::string& label) const { return find(label) != nullptr; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, shell::WindowPtr> panels_;
};

PanelRegistry& panel_registry(host::App& app);

// The common recipe of every floating panel window; only label, route and size differ.
shell::WindowSpec panel_window_spec(const std::string& label, const std::string& route, double width, double height);
// The page a window shows: its address, and the script that sets the same route before the page's
// own scripts run. The route goes into the script as it is: it holds only our own names and ids in
// the label alphabet, which the shell enforces.
void set_page_route(shell::WindowSpec& spec, const std::string& route);

// Turns a built window into a shown panel: transparent, converted to a panel, shown; with
// `restyle_on_focus`, made transparent again with its workspace behaviour at every focus change.
// Fails with the show's error; the panel is converted either way.
Status finish_panel(host::App& app, const shell::WindowPtr& window, bool restyle_on_focus);

void make_window_transparent(const shell::WindowPtr& window);
// Also refuses the window manager's close of the panel (windows/user_close.hpp).
void convert_to_panel(host::App& app, const shell::WindowPtr& window);
void reapply_panel_space_behavior(host::App& app, const std::string& label);
void reapply_panel_space_behavior(PanelRegistry& registry, const std::string& label);
// Every focus change of the window (gained or lost) makes it transparent again and re-applies its
// workspace behaviour.
void watch_focus_restyle(host::App& app, const shell::WindowPtr& window, const std::string& label);

// An attached child moves with its parent, stays above it and is on every workspace; a
// detached one keeps only its own workspace, but stays above ordinary windows.
void attach_child_window(const shell::WindowPtr& parent, const shell::WindowPtr& child);
void detach_child_window(const shell::WindowPtr& parent, const shell::WindowPtr& child);
void set_child_space_behavior(const shell::WindowPtr& window, bool attached);
// The dark background of the dialogs, #0B0D12.
void set_dialog_background(const shell::WindowPtr& window);
// Registered on "main": every focus change restyles it.
void on_main_window_focus(host::App& app, const shell::WindowEvent& event);
void restyle_main_window(host::App& app);
inline constexpr std::chrono::milliseconds kRestyleDelay{400};
// Runs restyle_main_window once more 400 ms from now, from a timer of the main loop (which goes
// with the shell, where a sleeping thread could outlive it). The timer holds the application only
// weakly. Fails when the timer cannot be set.
Status restyle_main_window_later(const std::shared_ptr<host::App>& app);

}  // namespace dorv::windows
