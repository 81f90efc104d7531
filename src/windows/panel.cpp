/*
 * Turns built windows into floating panels and keeps them transparent and sticky whenever their
 * focus changes. A new panel passes through finish_panel, which clears the background, converts
 * and registers the window, shows it and may add a focus watcher. The registry is the shared
 * state: convert_to_panel fills it and the restyling looks windows up in it by label, so a window
 * has to be converted before its sticky state can be applied again. Styling failures are logged
 * and do not stop the remaining steps.
 */
#include "windows/panel.hpp"

#include "core/log.hpp"
#include "windows/best_effort.hpp"
#include "windows/user_close.hpp"

namespace dorv::windows {

PanelRegistry& panel_registry(host::App& app) {
  return *app.service_registry().get_or_manage<PanelRegistry>();
}

shell::WindowSpec panel_window_spec(const std::string& label, const std::string& route, double width, double height) {
  shell::WindowSpec spec;
  spec.label = label;
  set_page_route(spec, route);
  spec.title = "";
  spec.width = width;
  spec.height = height;
  spec.resizable = false;
  // Starts hidden, so that the window can be placed and styled before finish_panel shows it.
  spec.visible = false;
  spec.transparent = true;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.content_protected = true;
  return spec;
}

void set_page_route(shell::WindowSpec& spec, const std::string& route) {
  // Route "notes" gives the address "index.html#/notes" and a script that sets the hash to
  // '#/notes'. Both fields are overwritten, so a caller with more script has to append it after
  // this call.
  spec.url = "index.html#/" + route;
  spec.initialization_script = "window.location.hash = '#/" + route + "';";
}

Status finish_panel(host::App& app, const shell::WindowPtr& window, bool restyle_on_focus) {
  if (!window) return fail("no window to make a panel of");
  make_window_transparent(window);
  convert_to_panel(app, window);
  // The result is held back instead of returned at once: after a failed show the watcher is still
  // installed.
  auto shown = window->show();
  if (restyle_on_focus) watch_focus_restyle(app, window, window->label());
  return shown;
}

void make_window_transparent(const shell::WindowPtr& window) {
  if (window) log_if_failed(window->set_transparent_background(), "set_transparent_background");
}

void convert_to_panel(host::App& app, const shell::WindowPtr& window) {
  if (!window) return;
  log_if_failed(window->make_panel(), "make_panel");
  // Registered even when make_panel failed, so later lookups by the label still find the window.
  panel_registry(app).add(window);
  refuse_user_close(app, window);
  log_if_failed(window->set_sticky(true), "set_sticky");
}

void reapply_panel_space_behavior(PanelRegistry& registry, const std::string& label) {
  auto panel = registry.find(label);
  if (!panel) {
    log::error("app_lib", "Failed to reapply Space behavior to panel '{}': {}", label, "PanelNotFound");
    return;
  }
  log_if_failed(panel->set_sticky(true), "set_sticky");
}

void reapply_panel_space_behavior(host::App& app, const std::string& label) {
  reapply_panel_space_behavior(panel_registry(app), label);
}

void watch_focus_restyle(host::App& app, const shell::WindowPtr& window, const std::string& label) {
  if (!window) return;
  // Both weakly: the handler lives inside the window it restyles, and the registry holds that window.
  std::weak_ptr<shell::Window> held = window;
  auto registry = app.service<PanelRegistry>();
  // The reference from panel_registry cannot yield a weak pointer. When the service does not exist
  // yet, that call creates it and the second lookup fetches the shared pointer.
  if (!registry) {
    panel_registry(app);
    registry = app.service<PanelRegistry>();
  }
  std::weak_ptr<PanelRegistry> weak_registry = registry;
  window->on_window_event([held, label, weak_registry](const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEventKind::focused && event.kind != shell::WindowEventKind::unfocused) return;
    // Once the window is gone the lock gives null, which make_window_transparent ignores.
    make_window_transparent(held.lock());
    if (auto r = weak_registry.lock()) reapply_panel_space_behavior(*r, label);
  });
}

void set_child_space_behavior(const shell::WindowPtr& window, bool attached) {
  // Joining every workspace is what sticky means on X11; a detached child keeps its own.
  if (window) log_if_failed(window->set_sticky(attached), "set_sticky");
}

void attach_child_window(const shell::WindowPtr& parent, const shell::WindowPtr& child) {
  if (!child) return;
  // Without a parent only the link is left out; the child still becomes sticky and stays on top.
  if (parent) log_if_failed(parent->attach_child(child), "attach_child");
  set_child_space_behavior(child, true);
  log_if_failed(child->set_always_on_top(true), "set_always_on_top");
}

void detach_child_window(const shell::WindowPtr& parent, const shell::WindowPtr& child) {
  if (!child) return;
  if (parent) log_if_failed(parent->detach_child(child), "detach_child");
  set_child_space_behavior(child, false);
  log_if_failed(child->set_always_on_top(true), "set_always_on_top");
}

void set_dialog_background(const shell::WindowPtr& window) {
  if (window)
    log_if_failed(window->set_background_color({11.0 / 255, 13.0 / 255, 18.0 / 255, 1.0}), "set_background_color");
}

void on_main_window_focus(host::App& app, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::focused && event.kind != shell::WindowEventKind::unfocused) return;
  make_window_transparent(app.shell().window("main"));
  reapply_panel_space_behavior(app, "main");
}

void restyle_main_window(host::App& app) {
  // A missing "main" skips the transparency, while the call below logs an error if that label was
  // never registered.
  if (auto main = app.shell().window("main")) make_window_transparent(main);
  reapply_panel_space_behavior(app, "main");
}

Status restyle_main_window_later(const std::shared_ptr<host::App>& app) {
  std::weak_ptr<host::App> weak = app;
  return app->shell().post_to_main_after(kRestyleDelay, [weak] {
    if (auto a = weak.lock()) restyle_main_window(*a);
  });
}

}  // namespace dorv::windows
