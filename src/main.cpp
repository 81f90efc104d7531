#include <memory>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "platform/linux/x11_display_source.hpp"
#include "platform/linux/x11_shortcuts.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "shell/fake/fake_shell.hpp"

int main(int argc, char** argv) {
  dorv::app::Launch launch;
  launch.args.assign(argv + 1, argv + argc);
  launch.make_shell = [](const dorv::app::AppConfig&, const std::string&) -> std::unique_ptr<dorv::shell::Shell> {
    return std::make_unique<dorv::shell::fake::FakeShell>();
  };
  launch.install_services = [](dorv::app::App& app) {
    app.services().manage<dorv::platform::Opener>(std::make_shared<dorv::platform::linux_impl::XdgOpener>());
    app.services().manage<dorv::platform::Screens>(std::make_shared<dorv::platform::linux_impl::NoNotchScreens>());
    app.services().manage<dorv::platform::DisplaySource>(
        std::make_shared<dorv::platform::linux_impl::X11DisplaySource>());
    app.services().manage<dorv::platform::SecretStore>(std::make_shared<dorv::platform::linux_impl::LibsecretStore>());
    app.services().manage<dorv::platform::ShortcutFacility>(std::make_shared<dorv::platform::linux_impl::X11Shortcuts>());
  };
  return dorv::app::run_application(std::move(launch));
}
