/*
 * Starts the Linux program: it readies Xlib and the GTK environment, then describes the launch and
 * hands it to run_application. The launch carries the arguments and two callbacks. One builds the
 * GTK shell from the application's configuration, and the other registers the Linux
 * implementations of the platform services. The order at the top matters, because both
 * preparations have to precede the threads and windows that depend on them.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "app/updater.hpp"
#include "core/log.hpp"
#include "core/startup_trace.hpp"
#include "pdf/module_loader.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "platform/linux/linux_permissions.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/x11_display_source.hpp"
#include "platform/linux/x11_shortcuts.hpp"
#include "platform/linux/x11_threads.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "store/pdf_engine.hpp"

int main(int argc, char** argv) {
  dorv::startup_trace::mark("main");
  // Xlib's thread support has to be set up before any other Xlib call, so this comes ahead of
  // everything from GTK. Without it the program does not start.
  if (auto safe = dorv::platform::linux_impl::make_xlib_thread_safe(); !safe) {
    std::fprintf(stderr, "%s\n", safe.error().c_str());
    return 1;
  }
  // Before the start-up's threads (the databases, the run time) read the environment.
  dorv::shell::gtk::prepare_gtk_environment();
  dorv::app::Launch launch;
  // The arguments leave out the program name, while command_line keeps it for the shell: "app --x"
  // gives {"--x"} here and {"app", "--x"} below.
  launch.args.assign(argv + 1, argv + argc);
  std::vector<std::string> command_line(argv, argv + argc);
  // One opener serves both the shell's links and the service registry, so each callback holds a
  // share of it.
  auto opener = std::make_shared<dorv::platform::linux_impl::XdgOpener>();

  // Captures main's locals by reference, so it may be called only while main is running;
  // run_application is called before they go out of scope.
  launch.make_shell = [&](const dorv::host::AppConfig& config,
                          const std::string& bridge_key) -> std::unique_ptr<dorv::shell::Shell> {
    dorv::shell::gtk::GtkShellOptions options;
    options.application_name = config.product_name;
    options.application_version = config.version;
    options.identifier = config.identifier;
    options.bridge_key = bridge_key;
    options.permissions = config.page_permissions;
    options.assets = dorv::shell::AssetTable(dorv::shell::embedded_page_assets());
    options.web_data_dir = dorv::AppPaths::from_environment(config.identifier).data_dir / "webview";
    options.open_external = [opener](const std::string& url) {
      if (auto opened = opener->open(url); !opened)
        dorv::log::warn("app_lib::shell", "cannot open a link: {}", opened.error());
    };
    options.argv = command_line;
    // Set only by the GUI tests: lets them drive the pages through a socket.
    if (const char* control = std::getenv("DORV_TEST_CONTROL"); control && *control)
      options.test_control_socket = control;
    // On failure the reason is printed here, and the caller learns of it only through the null
    // pointer.
    auto shell = dorv::shell::gtk::make_gtk_shell(std::move(options));
    if (!shell) {
      std::fprintf(stderr, "%s\n", shell.error().c_str());
      return nullptr;
    }
    return std::move(*shell);
  };
  launch.install_services = [opener](dorv::host::App& app) {
    // GUI test runs only: their own update host, so that a start never asks the real one.
    const char* control = std::getenv("DORV_TEST_CONTROL");
    const char* update_url = std::getenv("DORV_TEST_UPDATE_URL");
    // Both variables must be set and not empty; with only one of them no update site is registered
    // here.
    if (control && *control && update_url && *update_url) {
      auto site = std::make_shared<dorv::app::updater::UpdateSite>();
      site->endpoint = update_url;
      app.service_registry().manage<dorv::app::updater::UpdateSite>(site);
    }
    // Services are registered under their interface types, so code that asks for one need not know
    // the Linux class behind it.
    app.service_registry().manage<dorv::platform::Opener>(opener);
    app.service_registry().manage<dorv::platform::Screens>(std::make_shared<dorv::platform::linux_impl::NoNotchScreens>());
    // The same display source is registered and given to the permissions object, so both work on
    // one instance.
    auto display = std::make_shared<dorv::platform::linux_impl::X11DisplaySource>();
    app.service_registry().manage<dorv::platform::DisplaySource>(display);
    app.service_registry().manage<dorv::platform::Permissions>(
        std::make_shared<dorv::platform::linux_impl::LinuxPermissions>(display));
    app.service_registry().manage<dorv::platform::SecretStore>(std::make_shared<dorv::platform::linux_impl::LibsecretStore>());
    app.service_registry().manage<dorv::platform::AudioInput>(std::make_shared<dorv::platform::linux_impl::PulseAudioInput>());
    app.service_registry().manage<dorv::platform::ShortcutFacility>(std::make_shared<dorv::platform::linux_impl::X11Shortcuts>());
    // The slot receives the loader function itself; the module is not loaded by this line.
    app.service_registry().manage(std::make_shared<dorv::store::PdfEngineSlot>(dorv::pdf::load_engine_module));
  };
  return dorv::app::run_application(std::move(launch));
}
