#pragma once
// The answers of the permission queries and the settings of each right, from the platform's
// permissions service (a missing service reads as nothing held).
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "host/app.hpp"

namespace dorv::windows {

// {screen, accessibility, platform}, each right "granted" or "not-determined".
ordered_json get_permissions_status(host::App& app);
bool request_screen_capture_access(host::App& app);
// "granted" or "not-determined": nothing to ask for, a microphone is there or not.
std::string get_microphone_status(host::App& app);
// Blocking: asks the audio system.
bool request_microphone_access(host::App& app);
// "screen", "accessibility" or "microphone", exactly; "Unknown permission kind: {}" otherwise.
Status open_settings_pane(host::App& app, const std::string& kind);

}  // namespace dorv::windows
