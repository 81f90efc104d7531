#include "app/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/command_groups.hpp"
#include "app/deep_link.hpp"
#include "host/dispatcher.hpp"
#include "app/setup.hpp"
#include "core/encoding.hpp"
#include "core/log.hpp"
#include "core/random.hpp"
#include "core/runtime.hpp"
#include "core/startup_trace.hpp"
#include "shell/single_instance.hpp"

namespace dorv::app {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

void print_fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace

Result<std::string> make_bridge_key() {
  auto bytes = TRY(random_bytes(16));
  return z85_encode(bytes);
}

// The configuration is built on a thread of its own, joined at once, as start-up has always done; the
// thread costs little and its failure text is the one users and scripts know.
Result<host::AppConfig> build_context_on_large_stack(std::function<Result<host::AppConfig>()> build) {
  struct Job {
    std::function<Result<host::AppConfig>()> build;
    std::optional<Result<host::AppConfig>> result;
  } job{std::move(build), std::nullopt};

  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return fail("unable to create thread with 8MiB stack");
  ::pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = ::pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        try {
          j->result.emplace(j->build());
        } catch (const std::exception& e) {
          j->result.emplace(fail(e.what()));
        }
        return nullptr;
      },
      &job);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return fail("unable to create thread with 8MiB stack");
  if (::pthread_join(thread, nullptr) != 0 || !job.result) return fail("failed to join the configuration thread");
  return std::move(*job.result);
}

int run_application(Launch launch) {
  auto key = make_bridge_key();
  if (!key) {
    print_fatal("failed to draw the page bridge key: " + key.error());
    return 1;
  }

  auto config = build_context_on_large_stack(host::build_app_context);
  if (!config) {
    print_fatal("failed to build the application context: " + config.error());
    return 1;
  }

  AppPaths paths = launch.paths ? *launch.paths : AppPaths::from_environment(config->identifier);

  // The single instance comes first: a second launch ends here, before any window exists.
  if (paths.runtime_dir.parent_path() == "/tmp" || !std::filesystem::exists(paths.runtime_dir)) {
    if (auto st = ensure_private_dir(paths.runtime_dir, FolderLink::refuse); !st) {
      print_fatal("error while running the application: " + st.error());
      return 1;
    }
  }
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  auto instance = shell::SingleInstance::acquire(
      paths.runtime_dir / shell::single_instance_socket_name(config->identifier), {launch.args, cwd});
  if (!instance) {
    print_fatal("error while running the application: " + instance.error());
    return 1;
  }
  if ((*instance)->role() == shell::SingleInstance::Role::forwarded) return 0;
  // Only the running program opens its databases; they open while the shell and the pages start.
  auto databases = DatabaseOpening::start(paths.data_dir);

  Runtime runtime(launch.runtime_threads);
  // The single-instance listener lives on the run time's io_context: close it before that goes,
  // also when a fatal exit unwinds from here.
  struct CloseFirst {
    std::unique_ptr<shell::SingleInstance>& held;
    ~CloseFirst() { held.reset(); }
  } close_first{*instance};
  startup_trace::mark("instance");
  std::unique_ptr<shell::Shell> shell = launch.make_shell(*config, *key);
  startup_trace::mark("shell");
  if (!shell) {
    print_fatal("error while running the application: no shell");
    return 1;
  }
  auto app = std::make_shared<host::App>(*shell, runtime, *config, paths);
  app->launch_args = launch.args;
  if (launch.install_services) launch.install_services(*app);

  host::Dispatcher dispatcher(*app);
  register_all_commands(dispatcher);
  shell->set_command_handler([&dispatcher](shell::Invocation inv) { return dispatcher.dispatch(std::move(inv)); });

  std::weak_ptr<host::App> weak = app;
  (*instance)->listen(runtime.io(), [weak](shell::SecondLaunch second) {
    if (auto a = weak.lock()) {
      on_second_instance(*a, second.args, second.cwd);
      emit_deep_links(*a, second.args);
    }
  });

  int code = shell->run([&] {
    startup_trace::mark("loop");
    auto main = shell->build_window(app->config().main_window);
    startup_trace::mark("main-window");
    if (!main) {
      print_fatal("Failed to setup app: " + main.error());
      shell->exit(1);
    }
    if (auto st = setup_app(app, databases); !st) {
      std::string message = "Failed to setup app: error encountered during setup hook: " + st.error();
      log::error("app_lib", "{}", message);
      print_fatal(message);
      shell->exit(1);
    }
    startup_trace::mark("set-up");
    // The listeners exist once set-up is done: links of this launch go to them now.
    emit_deep_links(*app, app->launch_args);
  });
  runtime.stop();
  return code;
}

}  // namespace dorv::app
