/*
 * Runs the whole of run_application with a fake shell and checks its exit code, its fatal errors
 * and the hand-over to an instance that is already running. The fixture's Launch supplies
 * temporary folders, a fake shortcut facility and a shell factory that records whether it was
 * called. Fatal errors surface as an exception from the fake shell, so the tests can look at the
 * code and at standard error. The last test checks the stack size of the thread that builds the
 * configuration.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/startup.hpp"
#include "core/log.hpp"
#include "platform/fake/fake_shortcuts.hpp"
#include "shell/single_instance.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

using ::testing::HasSubstr;

class StartupTest : public ::testing::Test {
 protected:
  void TearDown() override { log::reset(); }
  // Each call returns a fresh Launch, which run_application takes over by move. The optional
  // callback gets the shell before start-up does, the one chance to plant a fault such as a
  // failing window build.
  Launch launch(std::function<void(shell::fake::FakeShell&)> prepare = {}) {
    Launch l;
    l.paths = AppPaths{dir.path() / "data", dir.path() / "logs", dir.path() / "run"};
    l.install_services = [](host::App& app) {
      app.service_registry().manage<platform::ShortcutFacility>(std::make_shared<platform::fake::FakeShortcuts>());
    };
    // The factory holds a pointer to the fixture and writes into it, so the Launch must not
    // outlive the test. Whatever it records stays readable after run_application has given up the
    // shell.
    l.make_shell = [this, prepare](const host::AppConfig&, const std::string& key) -> std::unique_ptr<shell::Shell> {
      bridge_key = key;
      auto s = std::make_unique<shell::fake::FakeShell>();
      if (prepare) prepare(*s);
      shell_built = true;
      return s;
    };
    return l;
  }
  dorv::testing::TempDir dir;
  std::string bridge_key;
  bool shell_built = false;
};

TEST_F(StartupTest, RunsSetUpAfterMainExistsAndDrawsA20CharacterKey) {
  std::vector<std::string> seen;
  auto l = launch();
  auto install = l.install_services;
  // The wrapper keeps its own copy of the first installer, because assigning to the member
  // replaces the original.
  l.install_services = [&, install](host::App& app) {
    install(app);
    seen.push_back("services");
  };
  EXPECT_EQ(run_application(std::move(l)), 0);
  EXPECT_EQ(bridge_key.size(), 20u);
  EXPECT_EQ(seen, std::vector<std::string>{"services"});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "logs" / "dorv.log"));
}

TEST_F(StartupTest, MainWindowThatCannotBeBuiltIsFatal) {
  auto l = launch([](shell::fake::FakeShell& s) { s.fail_build("main", "no display"); });
  ::testing::internal::CaptureStderr();
  try {
    // Coming back from this call at all is a failure: the fake shell throws Exited where a real
    // process would end.
    run_application(std::move(l));
    ADD_FAILURE() << "start-up went on";
  } catch (const shell::fake::Exited& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Failed to setup app: no display"));
}

TEST_F(StartupTest, FailingSetUpStepIsFatalWithTheStepsError) {
  std::filesystem::create_directories(dir.path());
  // A plain file stands where the log folder should be, so set-up fails at its logging step.
  std::ofstream(dir.path() / "logs") << "not a folder";
  ::testing::internal::CaptureStderr();
  try {
    run_application(launch());
    ADD_FAILURE() << "start-up went on";
  } catch (const shell::fake::Exited& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Failed to setup app: error encountered during setup hook: "));
}

TEST_F(StartupTest, SecondLaunchForwardsAndEndsBeforeAnyShellExists) {
  // The probe must listen on exactly the socket that run_application works out from its run folder
  // and the identifier, or no running instance would be found.
  auto socket = dir.path() / "run" / shell::single_instance_socket_name("com.dorv.app");
  std::filesystem::create_directories(socket.parent_path());
  auto record = (dir.path() / "record").string();
  // The first instance is a separate process, so the launch is forwarded over a real socket.
  pid_t primary = ::fork();
  if (primary == 0) {
    ::execl(DORV_PROBES "/si_probe", "si_probe", socket.c_str(), record.c_str(), nullptr);
    ::_exit(127);
  }
  // Waits up to five seconds (500 x 10 ms) for the probe to report that it is listening. Launching
  // earlier would make this process the first instance.
  for (int i = 0; i < 500 && !std::filesystem::exists(record + ".ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto l = launch();
  l.args = {"dorv://auth?code=1"};
  EXPECT_EQ(run_application(std::move(l)), 0);
  // The factory was never called: forwarding is decided before any shell is made.
  EXPECT_FALSE(shell_built);
  // The probe writes its record in its own time, so the text may appear after the launch has
  // returned; this allows three seconds.
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(record);
    if (std::string(std::istreambuf_iterator<char>(in), {}).find("dorv://auth?code=1") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(in), {}), HasSubstr("dorv://auth?code=1 |"));
  ::kill(primary, SIGKILL);
  ::waitpid(primary, nullptr, 0);
}

TEST(ContextThread, RunsTheBuilderOnALargeStack) {
  // The builder measures the stack of the thread it runs on. It reports a stack below 8 MiB
  // through its own result, which carries the size back to the test.
  auto config = build_context_on_large_stack([]() -> Result<host::AppConfig> {
    pthread_attr_t attr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    if (size < 8u * 1024 * 1024) return fail("small stack: " + std::to_string(size));
    return host::build_app_context();
  });
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->identifier, "com.dorv.app");
  EXPECT_EQ(config->main_window.label, "main");
  EXPECT_FALSE(config->main_window.visible);
  // An error from the builder must come back unchanged from the other thread.
  auto failing = build_context_on_large_stack([]() -> Result<host::AppConfig> { return fail("bad context"); });
  EXPECT_EQ(failing.error(), "bad context");
}

}  // namespace
}  // namespace dorv::app
