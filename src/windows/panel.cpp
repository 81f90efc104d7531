#include "windows/panel.hpp"

#include <chrono>
#include <thread>

#include "core/log.hpp"

namespace dorv::windows {

PanelRegistry& panel_registry(host::App& app) {
  auto registry = app.service<PanelRegistry>();
  if (!registry) {
    app.services().manage(std::make_shared<PanelRegistry>());
    registry = app.service<PanelRegistry>();
  }
  return *registry;
}

void make_window_transparent(const shell::WindowPtr& window) {
  if (window) (void)window->set_transparent_background();
}

void convert_to_panel(host::App& app, const shell::WindowPtr& window) {
  if (!window) return;
  (void)window->make_panel();
  panel_registry(app).add(window->label());
  (void)window->set_sticky(true);
}

void reapply_panel_space_behavior(host::App& app, const std::string& label) {
  auto window = app.shell().window(label);
  if (!window || !panel_registry(app).contains(label)) {
    log::error("app_lib", "Failed to reapply Space behavior to panel '{}': {}", label, "panel not found");
    return;
  }
  if (auto st = window->set_sticky(true); !st)
    log::error("app_lib", "Failed to reapply Space behavior to panel '{}': {}", label, st.error());
}

void on_main_window_focus(host::App& app, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::focused && event.kind != shell::WindowEventKind::unfocused) return;
  make_window_transparent(app.shell().window("main"));
  reapply_panel_space_behavior(app, "main");
}

void restyle_main_window(host::App& app) {
  if (auto main = app.shell().window("main")) make_window_transparent(main);
  reapply_panel_space_behavior(app, "main");
}

void restyle_main_window_later(std::weak_ptr<host::App> app) {
  // sleep_for resumes after an interrupted sleep for the remaining time.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  if (auto a = app.lock())
    (void)a->shell().post_to_main([app] {
      if (auto b = app.lock()) restyle_main_window(*b);
    });
}

}  // namespace dorv::windows
