#pragma once
// The application's fixed configuration, built into the program.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/version.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"

namespace dorv::host {

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  shell::WindowSpec main_window;
  std::string deep_link_scheme;
  std::string update_endpoint;
  std::string update_public_key;  // base64 of a minisign public-key file
  // The shell operations ("plugin:window|set_size") the pages may call; the program's own
  // commands are open to every window and are not listed.
  std::vector<shell::PermissionGrant> page_permissions;
};

inline constexpr const char* kVersion = kProgramVersion;

Result<AppConfig> build_app_context();

}  // namespace dorv::host
