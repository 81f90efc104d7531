/*
 * Creates and removes the temp folder of a test, wires the application to the fake shell, and
 * turns callback replies into blocking calls. A call goes through the shell and the dispatcher to
 * the command; the reply callback fills a shared slot while the calling thread waits and, unless
 * told not to, pumps posted window work.
 */
#include "support/test_support.hpp"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <random>

#include "app/command_groups.hpp"

namespace dorv::testing {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("dorv-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

FakeApp::FakeApp() {
  AppPaths paths{dir.path() / "data", dir.path() / "logs", dir.path() / "run"};
  auto config = host::build_app_context();
  app = std::make_shared<host::App>(shell, runtime, *config, paths);
  opener = std::make_shared<platform::fake::FakeOpener>();
  screens = std::make_shared<platform::fake::FakeScreens>();
  app->service_registry().manage<platform::Opener>(opener);
  app->service_registry().manage<platform::Screens>(screens);
  shortcuts = std::make_shared<platform::fake::FakeShortcuts>();
  app->service_registry().manage<platform::ShortcutFacility>(shortcuts);
  permissions = std::make_shared<platform::fake::FakePermissions>();
  app->service_registry().manage<platform::Permissions>(permissions);
  dispatcher = std::make_unique<host::Dispatcher>(*app);
  shell.set_command_handler([this](shell::Invocation inv) { return dispatcher->dispatch(std::move(inv)); });
}

FakeApp::~FakeApp() {
  // Tasks may still use the dispatcher and the app, which the reverse member order destroys before
  // the runtime, so the runtime is drained and stopped first.
  runtime.wait_idle();
  runtime.stop();
}

void FakeApp::register_all() { app::register_all_commands(*dispatcher); }

namespace {
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  FakeApp::Reply reply;
};
}  // namespace

static FakeApp::Reply invoke_and_wait(FakeApp& f, shell::Invocation inv, bool pump = true) {
  // Shared with the callback, so that a reply arriving after the wait has given up still writes to
  // live memory.
  auto waiter = std::make_shared<Waiter>();
  inv.reply = [waiter](Result<ordered_json> r) {
    std::lock_guard lock(waiter->mutex);
    waiter->reply.answered = true;
    waiter->reply.result = std::move(r);
    waiter->cv.notify_all();
  };
  f.shell.invoke(std::move(inv));
  // Async commands reply from the run time; window work they post lands in the fake's queue.
  for (int spins = 0; spins < 4000; ++spins) {  // 20 s at most: a command that never answers
    {
      // Locked only inside this block: work run by the pump below may reply, and the callback
      // takes the same mutex.
      std::unique_lock lock(waiter->mutex);
      if (waiter->cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return waiter->reply.answered; })) break;
    }
    if (pump) f.shell.pump();
  }
  // After a timeout the copy still has answered false and the error "no reply".
  std::lock_guard lock(waiter->mutex);
  return waiter->reply;
}

FakeApp::Reply FakeApp::call(const std::string& command, json payload, const std::string& window) {
  return invoke_and_wait(*this, shell::Invocation{command, std::move(payload), window, {}});
}

FakeApp::Reply FakeApp::call_unpumped(const std::string& command, json payload, const std::string& window) {
  return invoke_and_wait(*this, shell::Invocation{command, std::move(payload), window, {}}, false);
}

FakeApp::Reply FakeApp::call_bytes(const std::string& command, std::vector<std::uint8_t> bytes) {
  return invoke_and_wait(*this, shell::Invocation{command, std::move(bytes), "main", {}});
}

}  // namespace dorv::testing
