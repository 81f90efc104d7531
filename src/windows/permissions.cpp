/*
 * Turns the state held by the platform's permissions service into the words and booleans the page
 * receives. The service is looked up again on every call and nothing is cached here, so an answer
 * reflects the state at that moment.
 */
#include "windows/permissions.hpp"

#include <fmt/format.h>

#include "platform/permissions.hpp"

namespace dorv::windows {
namespace {

// A right that is not held has one word only, so a refusal cannot be told from a question never
// asked.
const char* state_text(bool held) { return held ? "granted" : "not-determined"; }

}  // namespace

ordered_json get_permissions_status(host::App& app) {
  auto permissions = app.service<platform::Permissions>();
  ordered_json out;
  out["screen"] = state_text(permissions && permissions->screen_readable());
  out["accessibility"] = state_text(permissions && permissions->accessibility_trusted());
  out["platform"] = "linux";
  return out;
}

bool request_screen_capture_access(host::App& app) {
  auto permissions = app.service<platform::Permissions>();
  // Prompts for nothing: it reads the same state as "screen" in get_permissions_status, so the two
  // agree.
  return permissions && permissions->screen_readable();
}

std::string microphone_text(platform::MicrophoneState state) {
  switch (state) {
    case platform::MicrophoneState::granted: return "granted";
    case platform::MicrophoneState::not_found: return "device-not-found";
    case platform::MicrophoneState::not_determined: break;
  }
  return "not-determined";
}

std::string get_microphone_status(host::App& app) {
  auto permissions = app.service<platform::Permissions>();
  return microphone_text(permissions ? permissions->microphone_state() : platform::MicrophoneState::not_determined);
}

bool request_microphone_access(host::App& app) {
  auto permissions = app.service<platform::Permissions>();
  // Blocks the calling thread for up to five seconds. No device and no answer in time both come
  // back as false.
  return permissions &&
         permissions->microphone_state_when_known(kMicrophoneAnswerLimit) == platform::MicrophoneState::granted;
}

Status open_settings_pane(host::App& app, const std::string& kind) {
  platform::SettingsTopic topic;
  if (kind == "screen")
    topic = platform::SettingsTopic::screen;
  else if (kind == "accessibility")
    topic = platform::SettingsTopic::accessibility;
  else if (kind == "microphone")
    topic = platform::SettingsTopic::microphone;
  else
    return fail(fmt::format("Unknown permission kind: {}", kind));
  // Looked up after the kind is checked, so an unknown kind gets its own error even without the
  // service.
  auto permissions = app.service<platform::Permissions>();
  if (!permissions) return fail("the desktop's settings cannot be opened here");
  return permissions->open_settings(topic);
}

}  // namespace dorv::windows
