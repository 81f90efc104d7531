#pragma once
// The command groups, each registered by the file that implements it.
namespace dorv::host {
class Dispatcher;
}  // namespace dorv::host

namespace dorv::app {
void register_app_info_commands(host::Dispatcher& d);  // get_version, get_platform, get_app_info, open_external, quit
void register_settings_commands(host::Dispatcher& d);  // get_settings, save_settings
void register_shortcut_commands(host::Dispatcher& d);  // register_app_shortcut
void register_update_commands(host::Dispatcher& d);    // check_for_update, install_update
void register_sign_out_command(host::Dispatcher& d);   // sign_out

// Every subsystem's commands.
void register_all_commands(host::Dispatcher& d);
}  // namespace dorv::app
