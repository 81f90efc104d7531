#pragma once
// Shared test fixtures: a temp folder per test and an application on the fake shell.
#include <filesystem>
#include <memory>
#include <string>

#include "host/app.hpp"
#include "host/dispatcher.hpp"
#include "core/runtime.hpp"
#include "platform/fake/fake_permissions.hpp"
#include "platform/fake/fake_shortcuts.hpp"
#include "platform/fake/fakes.hpp"
#include "shell/fake/fake_shell.hpp"

namespace dorv::testing {

// A fresh folder under the system temp folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The application on the fake shell, with its folders in a temp folder and fake platform services.
struct FakeApp {
  FakeApp();
  ~FakeApp();

  TempDir dir;
  shell::fake::FakeShell shell;
  Runtime runtime{2, 2};
  std::shared_ptr<host::App> app;
  std::unique_ptr<host::Dispatcher> dispatcher;
  std::shared_ptr<platform::fake::FakeOpener> opener;
  std::shared_ptr<platform::fake::FakeScreens> screens;
  std::shared_ptr<platform::fake::FakeShortcuts> shortcuts;
  std::shared_ptr<platform::fake::FakePermissions> permissions;

  // Registers every command group.
  void register_all();

  struct Reply {
    bool answered = false;
    Result<ordered_json> result = fail("no reply");
  };
  // Calls a command as a page would and waits for its reply (async commands included).
  Reply call(const std::string& command, json payload = json::object(), const std::string& window = "main");
  // The same without running the window work the command posts while it waits, for commands that
  // answer first: a slow run (sanitizers) would otherwise run that work before the answer arrives.
  Reply call_unpumped(const std::string& command, json payload = json::object(), const std::string& window = "main");
  Reply call_bytes(const std::string& command, std::vector<std::uint8_t> bytes);
};

}  // namespace dorv::testing
