#pragma once
// The real shell: GTK3 windows holding WebKitGTK web views that show the embedded pages.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"

namespace dorv::shell::gtk {

struct GtkShellOptions {
  std::string application_name;
  std::string application_version;
  std::string identifier;
  std::string bridge_key;  // put into every page's bridge script; every call must carry it
  std::vector<PermissionGrant> permissions;
  AssetTable assets;
  std::filesystem::path web_data_dir;  // the pages' storage; empty: kept in memory only
  // Hands a web, mail or telephone link that a page opens in a new target to the desktop.
  std::function<void(const std::string&)> open_external;
  // The program's command line, for a restart.
  std::vector<std::string> argv;
  // Test runs only: a Unix socket through which a test drives the pages.
  std::optional<std::filesystem::path> test_control_socket;
};

// Sets the environment the toolkit and the web processes read at start (a value the user set
// stays). Call it while the process has a single thread: setenv can move the environment under a
// getenv on another thread, which then reads freed memory. make_gtk_shell calls it too, which
// changes nothing once the values are there.
void prepare_gtk_environment();

// Initialises GTK on the calling thread, which becomes the main thread. Fails without a display.
Result<std::unique_ptr<Shell>> make_gtk_shell(GtkShellOptions options);

// The custom scheme the pages are served under: "app://localhost/index.html".
inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageOrigin = "app://localhost";

}  // namespace dorv::shell::gtk
