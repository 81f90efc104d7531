/*
 * Binds accelerators to shortcut types and carries out the action when one is pressed. Start-up
 * feeds the stored accelerators through register_shortcut, the same path a later change takes, and
 * ShortcutMap records what is bound. A press enters on_global_shortcut, which chooses by type:
 * toggle the whole application, toggle one window through a table, or send an event to the pages.
 * Windows are hidden at once but shown by spawned tasks; as no caller waits for either outcome,
 * failures end in the log.
 */
#include "app/shortcuts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/app_visibility.hpp"
#include "app/settings.hpp"
#include "core/log.hpp"
#include "shell/emit.hpp"
#include "windows/dockable.hpp"
#include "windows/overlays.hpp"
#include "windows/services.hpp"

namespace dorv::app {
namespace {

bool is_blank(std::string_view text) {
  // Empty text counts as blank. The unsigned char matters, because isspace is undefined for
  // negative values.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

Result<std::shared_ptr<platform::ShortcutFacility>> facility_of(host::App& app) {
  auto facility = app.service<platform::ShortcutFacility>();
  if (!facility) return fail("global shortcuts are not available");
  return facility;
}

platform::ShortcutHandler handler_for(host::App& app, const std::string& type, const std::shared_ptr<HideState>& hide) {
  // The application is captured by reference, so it must outlive the binding; the type is copied
  // and the hide flag shared.
  return [&app, type, hide](const platform::KeyCombo&, platform::KeyState state) {
    on_global_shortcut(app, type, hide, state);
  };
}

Status bind_accelerator(host::App& app, platform::ShortcutFacility& facility, const std::shared_ptr<HideState>& hide,
                        const std::string& type, const std::string& accelerator) {
  auto combo = TRY(facility.parse(accelerator));
  // The check is on the parsed combination, not the text, and does not ask which type holds it.
  // Rebinding a type to its own combination therefore needs the old binding removed first.
  if (facility.is_bound(combo)) return fail(fmt::format("Shortcut '{}' is already in use", accelerator));
  return facility.bind(combo, handler_for(app, type, hide));
}

void toggle_app_visibility(host::App& app, HideState& hide) {
  // The lock is held over the reading of the flag, the showing or hiding, and the flip, so two
  // presses cannot act on the same value.
  auto hidden = hide.lock();
  if (!hidden) {
    log::warn(kShortcutsLog, "Shortcut 'hide': failed to toggle app visibility: {}", hidden.error());
    return;
  }
  auto result = **hidden ? show_application(app) : hide_application(app);
  if (!result) log::warn(kShortcutsLog, "Shortcut 'hide': failed to toggle app visibility: {}", result.error());
  **hidden = !**hidden;
}

template <class T>
Result<std::shared_ptr<T>> managed(host::App& app, const char* name) {
  auto value = app.state().get<T>();
  if (!value) return fail(fmt::format("state `{}` is not managed", name));
  return value;
}

// listen, answer, context: the tool panels, which first put the overlays away.
struct ToolToggle {
  // The type names the shortcut and `window` is the shell's label; they can differ, as "answer"
  // toggles the window "input".
  const char* type;
  const char* window;
  Status (*hide)(host::App&, windows::DockState&);
  // Showing may suspend, so it shares ownership of the dock state; hiding finishes within the call
  // and takes a plain reference.
  Task<void> (*show)(host::App&, std::shared_ptr<windows::DockState>);
};

constexpr ToolToggle kToolToggles[] = {
    {"listen", "listen", windows::hide_listen_window, show_listen_on_shortcut},
    {"answer", "input", windows::hide_input_window, show_input_on_shortcut},
    {"context", "context", windows::hide_context_window, show_context_on_shortcut},
};

// panel, notes: the overlays.
struct OverlayToggle {
  const char* type;
  const char* window;
  Status (*hide)(host::App&, windows::DockState&, windows::OverlayMemory&);
  Task<void> (*show)(host::App&, std::shared_ptr<windows::DockState>, std::shared_ptr<windows::OverlayMemory>);
};

constexpr OverlayToggle kOverlayToggles[] = {
    {"panel", "panel", windows::hide_panel_window, show_panel_on_shortcut},
    {"notes", "notes", windows::hide_notes_window, show_notes_on_shortcut},
};

void toggle(host::App& app, const ToolToggle& t) {
  // Runs before the visibility check, so the overlays go away even when this press then hides the
  // tool window.
  windows::hide_panel_and_notes_windows(app);
  auto dock = managed<windows::DockState>(app, "DockState");
  if (!dock) return log_shortcut_failure(t.type, fail(dock.error()));
  if (windows::is_window_visible(app.shell().window(t.window)))
    log_shortcut_failure(t.type, t.hide(app, **dock));
  else
    app.runtime().spawn(t.show(app, *dock));
}

void toggle(host::App& app, const OverlayToggle& t) {
  // Both states are needed whichever way the toggle goes, so they are checked before the window is
  // looked at. Unlike the tool toggle, this one puts no other window away first.
  auto dock = managed<windows::DockState>(app, "DockState");
  auto memory = managed<windows::OverlayMemory>(app, "OverlayMemory");
  if (!dock) return log_shortcut_failure(t.type, fail(dock.error()));
  if (!memory) return log_shortcut_failure(t.type, fail(memory.error()));
  if (windows::is_window_visible(app.shell().window(t.window)))
    log_shortcut_failure(t.type, t.hide(app, **dock, **memory));
  else
    app.runtime().spawn(t.show(app, *dock, *memory));
}

// The payload of "select-suggestion-by-index" for suggestion1 .. suggestion4.
std::optional<int> suggestion_index(std::string_view type) {
  constexpr std::string_view prefix = "suggestion";
  // Exactly one character may follow the prefix: "suggestion3" gives '3' - '1' = 2, while
  // "suggestion12" fails on length and "suggestion5" on range.
  if (type.size() != prefix.size() + 1 || !type.starts_with(prefix)) return std::nullopt;
  char n = type.back();
  if (n < '1' || n > '4') return std::nullopt;
  return n - '1';
}

}  // namespace

bool is_shortcut_type(std::string_view type) {
  const auto& slots = shortcut_slots();
  // Compares the binding name, not the JSON key: "opacity_up" is accepted and "opacityUp" is not.
  return std::any_of(slots.begin(), slots.end(), [&](const ShortcutSlot& s) { return type == s.type; });
}

Status register_shortcut(host::App& app, ShortcutMap& map, const std::shared_ptr<HideState>& hide, const std::string& type,
                         const std::string& accelerator) {
  // Checked before anything is unbound, so an unknown type changes nothing.
  if (!is_shortcut_type(type)) return fail("Unknown shortcut type: " + type);
  auto facility = TRY(facility_of(app));
  // Held to the end, so that two registrations never interleave between unbinding and recording.
  auto entries = TRY(map.lock());

  std::optional<std::string> previous;
  // Set when the old accelerator parses but cannot be unbound, which decides how it is put back if
  // the new one fails.
  bool previous_still_bound = false;
  if (auto it = entries->find(type); it != entries->end()) {
    previous = it->second;
    entries->erase(it);
    if (auto combo = facility->parse(*previous)) previous_still_bound = !facility->unbind(*combo);
  }
  // Blank text clears the shortcut: its entry is already erased, and there is nothing new to bind.
  if (is_blank(accelerator)) return ok();

  auto bound = bind_accelerator(app, *facility, hide, type, accelerator);
  if (bound) {
    (*entries)[type] = accelerator;
    return ok();
  }
  // Puts the old accelerator back. If it was never unbound, binding it again would be refused as
  // already in use, so only the map entry returns. Example: listen moves from
  // CommandOrControl+Shift+L to the N combination held by notes; L is unbound, N is refused, and L
  // is bound and recorded again.
  if (previous) {
    if (previous_still_bound || bind_accelerator(app, *facility, hide, type, *previous))
      (*entries)[type] = *previous;
    else
      log::warn(kShortcutsLog, "Shortcut '{}': could not bind '{}' again", type, *previous);
  }
  // The caller gets the error for the new accelerator even when the old one was restored.
  return bound;
}

void on_global_shortcut(host::App& app, const std::string& type, const std::shared_ptr<HideState>& hide,
                        platform::KeyState state) {
  // The facility reports other key states too; acting on the press alone keeps a release from
  // running the action again.
  if (state != platform::KeyState::pressed) return;
  log::info(kShortcutsLog, "🔥 Shortcut triggered: {}", type);

  if (type == "hide") {
    // The flag may be null, since bind_default_shortcuts passes on whatever it found.
    if (hide) toggle_app_visibility(app, *hide);
    return;
  }
  for (const auto& t : kToolToggles)
    if (type == t.type) return toggle(app, t);
  for (const auto& t : kOverlayToggles)
    if (type == t.type) return toggle(app, t);
  if (type == "opacity") {
    shell::emit_or_log(app.shell(), "toggle-background-opacity", nullptr);
  } else if (type == "opacity_up") {
    adjust_background_opacity(app, 10);
  } else if (type == "opacity_down") {
    adjust_background_opacity(app, -10);
  } else if (auto index = suggestion_index(type)) {
    shell::emit_or_log(app.shell(), "select-suggestion-by-index", *index);
  }
}

void adjust_background_opacity(host::App& app, int step) {
  // The payload is a signed change, such as 10 or -10, not an opacity; no current value or limit
  // is kept here.
  shell::emit_or_log(app.shell(), "adjust-background-opacity", step);
}

void log_shortcut_failure(std::string_view type, const Status& result) {
  if (!result) log::warn(kShortcutsLog, "Shortcut '{}' action failed: {}", type, result.error());
}

// This and the four tasks below are spawned without anyone awaiting a result, so each logs its own
// failure. The shared states are taken by value to stay alive while the task is suspended; the
// application is a reference and must outlive it.
Task<void> show_listen_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock) {
  auto result = co_await windows::show_listen_window(app, std::move(dock));
  log_shortcut_failure("listen", result);
}
Task<void> show_input_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock) {
  auto result = co_await windows::show_input_window(app, std::move(dock));
  log_shortcut_failure("answer", result);
}
Task<void> show_context_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock) {
  auto result = co_await windows::show_context_window(app, std::move(dock));
  log_shortcut_failure("context", result);
}
Task<void> show_panel_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock,
                                  std::shared_ptr<windows::OverlayMemory> memory) {
  auto result = co_await windows::show_panel_window(app, std::move(dock), std::move(memory));
  log_shortcut_failure("panel", result);
}
Task<void> show_notes_on_shortcut(host::App& app, std::shared_ptr<windows::DockState> dock,
                                  std::shared_ptr<windows::OverlayMemory> memory) {
  auto result = co_await windows::show_notes_window(app, std::move(dock), std::move(memory));
  log_shortcut_failure("notes", result);
}

Status start_global_shortcuts(host::App& app) {
  // A missing facility is an error here, and set-up stops on it.
  auto facility = TRY(facility_of(app));
  return facility->start();
}

void bind_default_shortcuts(host::App& app) {
  auto map = app.state().get<ShortcutMap>();
  auto hide = app.state().get<HideState>();
  auto settings = load_settings(app);
  // Without the map, or when the settings store cannot be opened, no shortcut is bound.
  if (!map || !settings) return;
  // A refused accelerator is logged and the rest still get their turn. Slot order settles
  // duplicates: if listen and notes are stored with the same combination, listen binds first and
  // notes is refused.
  for (const auto& slot : shortcut_slots()) {
    const std::string& accelerator = settings->shortcuts.*slot.field;
    if (auto st = register_shortcut(app, *map, hide, slot.type, accelerator); !st)
      log::warn(kShortcutsLog, "Failed to register default shortcut '{}' ({}): {}", slot.type, accelerator, st.error());
  }
}

}  // namespace dorv::app
