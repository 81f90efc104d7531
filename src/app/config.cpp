#include "app/config.hpp"

namespace dorv::app {

Result<AppConfig> build_app_context() {
  AppConfig c;
  c.product_name = "dorv";
  c.version = kVersion;
  c.identifier = "com.dorv.app";
  c.deep_link_scheme = "dorv";

  shell::WindowSpec& w = c.main_window;
  w.label = "main";
  w.url = "index.html";
  w.title = "Dorv";
  w.width = 1200;
  w.height = 800;
  w.visible = false;
  w.transparent = true;
  w.decorations = false;
  w.always_on_top = true;
  w.content_protected = true;
  w.resizable = false;
  w.focus = true;
  w.focusable = true;
  w.shadow = true;
  return c;
}

}  // namespace dorv::app
