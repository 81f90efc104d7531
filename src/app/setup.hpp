#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "core/result.hpp"

namespace dorv::app {

// The one-time set-up, on the main thread once "main" exists. An error is fatal.
Status setup_app(const std::shared_ptr<host::App>& app);

// A later launch of the program reached us.
void on_second_instance(host::App& app, const std::vector<std::string>& args, const std::string& cwd);

shell::WindowPtr get_main_window(host::App& app);

// The notch window's look before its frame is set from the notch geometry.
shell::WindowSpec notch_window_spec();

}  // namespace dorv::app
