#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/config.hpp"
#include "shell/shell.hpp"

namespace dorv::app {

struct Launch {
  std::vector<std::string> args;  // without the program name
  // Builds the shell from the configuration and the page bridge's per-run key.
  std::function<std::unique_ptr<shell::Shell>(const host::AppConfig&, const std::string& bridge_key)> make_shell;
  // Registers the platform facilities (the real ones, or fakes).
  std::function<void(host::App&)> install_services;
  // Replaces the XDG folders (tests).
  std::optional<AppPaths> paths;
  unsigned runtime_threads = 2;
};

// Builds and runs the application; returns the process's exit status.
int run_application(Launch launch);

// 16 bytes of entropy as 20 characters of Z85.
Result<std::string> make_bridge_key();

// Runs `build` on a thread with an 8 MiB stack and waits for it.
Result<host::AppConfig> build_context_on_large_stack(std::function<Result<host::AppConfig>()> build);

}  // namespace dorv::app
