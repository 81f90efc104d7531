/*
 * Builds the program's fixed settings: its names and version, the update source and key, the main
 * window, and what pages may ask of the shell. build_app_context fills one AppConfig from
 * constants and reads no file or environment, so a change here needs a new build. The permission
 * list starts as a table of operations grouped by area, which granted_operations flattens into
 * names.
 */
#include "host/config.hpp"

namespace dorv::host {

namespace {

// Every window, present and future, may call these; nothing else of the shell.
std::vector<std::string> granted_operations() {
  struct Part {
    const char* name;
    std::vector<const char*> operations;
  };
  const std::vector<Part> parts = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "app_shell_version"}},
      {"dialog", {"open"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                  "title",
                  // beyond the window default set
                  "center", "hide", "show", "set_position", "set_size", "start_dragging", "set_ignore_cursor_events",
                  "set_focusable", "close"}},
  };
  std::vector<std::string> out;
  // Joins group and operation with a bar, so "window" and "set_size" give "window|set_size", with
  // no "plugin:" in front. The table's order is kept.
  for (const auto& part : parts)
    for (const char* op : part.operations) out.push_back(std::string(part.name) + "|" + op);
  return out;
}

}  // namespace

Result<AppConfig> build_app_context() {
  AppConfig c;
  c.product_name = "dorv";
  // Taken from kProgramVersion through kVersion, so the number is changed there.
  c.version = kVersion;
  c.identifier = "com.dorv.app";
  c.deep_link_scheme = "dorv";
  // Releases are signed offline with the secret key that matches this public key; the secret key
  // is not in the repository (scripts/update-key makes a pair and signs).
  c.update_endpoint = "https://dorv-releases.s3.eu-west-3.amazonaws.com/latest.json";
  // Two adjacent literals that the compiler joins into one base64 text; with a comma between them
  // only the first would be assigned.
  c.update_public_key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEE3QTc4NjMxMTlGQ0EzQUEK"
      "UldTcW8vd1pNWWFucDljT1ZEWUZBRGtpTjh5a2xRL21HWEhGWmpzem9aZkQ4ZFpIRnBMdmRGdDgK";

  shell::WindowSpec& w = c.main_window;
  w.label = "main";
  w.url = "index.html";
  w.title = "Dorv";
  w.width = 1200;
  w.height = 800;
  // The window starts hidden, so something must show it later; "show" is among the operations
  // granted to the pages.
  w.visible = false;
  w.transparent = true;
  // Without decorations there is no title bar to move or close the window by; "start_dragging" and
  // "close" are granted to the pages.
  w.decorations = false;
  w.always_on_top = true;
  w.content_protected = true;
  w.resizable = false;
  w.focus = true;
  w.focusable = true;
  w.shadow = true;
  // This one grant covers any window, so an operation added to the table above opens to all of
  // them at once.
  c.page_permissions.push_back({"*", granted_operations()});
  return c;
}

}  // namespace dorv::host
