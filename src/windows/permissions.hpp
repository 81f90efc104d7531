#pragma once
// The answers of the permission queries and the settings of each right, from the platform's
// permissions service (a missing service reads as nothing held).
#include <chrono>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "host/app.hpp"
#include "platform/permissions.hpp"

namespace dorv::windows {

// {screen, accessibility, platform}, each right "granted" or "not-determined".
ordered_json get_permissions_status(host::App& app);
bool request_screen_capture_access(host::App& app);
// Nothing to ask for, a microphone is there or not: "granted", "device-not-found", or
// "not-determined" while the audio system has not told. Answered at once.
std::string get_microphone_status(host::App& app);
std::string microphone_text(platform::MicrophoneState state);
// Whether the microphone is there, once that is known: may wait up to kMicrophoneAnswerLimit.
inline constexpr std::chrono::milliseconds kMicrophoneAnswerLimit{5000};
bool request_microphone_access(host::App& app);
// "screen", "accessibility" or "microphone", exactly; "Unknown permission kind: {}" otherwise.
Status open_settings_pane(host::App& app, const std::string& kind);

}  // namespace dorv::windows
