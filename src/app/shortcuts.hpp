#pragma once
// The global shortcuts: binding them to accelerators and acting on their presses.
#include <memory>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "app/shortcut_state.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "platform/shortcuts.hpp"
#include "windows/state.hpp"

namespace dorv::app {

inline constexpr const char* kShortcutsLog = "app_lib::shortcuts";

bool is_shortcut_type(std::string_view type);

// Binds the type to the accelerator in place of its previous binding. A blank accelerator leaves
// the type unbound. When the new accelerator cannot be bound the previous one is bound again,
// so a failed change never leaves the action without its shortcut.
Status register_shortcut(host::App& app, ShortcutMap& map, const std::shared_ptr<HideState>& hide, const std::string& type,
                         const std::string& accelerator);

// The handler of every binding; only a press acts.
void on_global_shortcut(host::App& app, const std::string& type, const std::shared_ptr<HideState>& hide,
                        platform::KeyState state);

void adjust_background_opacity(host::App& app, int step);
void log_shortcut_failure(std::string_view type, const Status& result);

Task<void> show_listen_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock);
Task<void> show_input_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock);
Task<void> show_context_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock);
Task<void> show_panel_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock,
                                  std::shared_ptr<windows::OverlayMemory> memory);
Task<void> show_notes_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock,
                                  std::shared_ptr<windows::OverlayMemory> memory);

// Set-up: connects the shortcut facility (fatal when it fails) ...
Status start_global_shortcuts(host::App& app);
// ... and binds the accelerators of the stored settings, logging each one that fails.
void bind_default_shortcuts(host::App& app);

}  // namespace dorv::app
