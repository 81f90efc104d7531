#pragma once
// The application handle: what every command, task and set-up step reaches the program through.
#include <memory>
#include <string>
#include <vector>

#include "host/config.hpp"
#include "host/state_registry.hpp"
#include "core/paths.hpp"
#include "shell/shell.hpp"

namespace dorv {
class Runtime;
}  // namespace dorv

namespace dorv::host {

class App {
 public:
  App(shell::Shell& shell, Runtime& runtime, AppConfig config, AppPaths paths)
      : shell_(shell), runtime_(runtime), config_(std::move(config)), paths_(std::move(paths)) {}

  shell::Shell& shell() { return shell_; }
  Runtime& runtime() { return runtime_; }
  const AppConfig& config() const { return config_; }
  const AppPaths& paths() const { return paths_; }

  // The managed state of the commands (RealtimeState, NotesDb ...), filled by set-up.
  StateRegistry& state() { return state_; }
  // What is not command state: the platform facilities (opener, screens, key chain ...; real
  // ones in main, fakes in tests) and the run-wide objects made at their first use.
  StateRegistry& service_registry() { return services_; }

  template <class T>
  std::shared_ptr<T> service() const {
    return services_.get<T>();
  }

  // The program's own arguments of this launch (deep links arrive this way on Linux).
  std::vector<std::string> launch_args;

 private:
  shell::Shell& shell_;
  Runtime& runtime_;
  AppConfig config_;
  AppPaths paths_;
  StateRegistry state_;
  StateRegistry services_;
};

}  // namespace dorv::host
