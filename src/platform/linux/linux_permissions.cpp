/*
 * Finds out whether the screen can be read by trying it, and maps settings topics to pages of the
 * settings program.
 */
#include "platform/linux/linux_permissions.hpp"

#include "core/process.hpp"

namespace dorv::platform::linux_impl {

namespace {

bool screen_readable_on(DisplaySource& source) {
  auto connection = source.connect();
  if (!connection) return false;
  auto displays = (*connection)->list_displays();
  if (!displays || displays->empty()) return false;
  auto pixel = displays->front();
  // Keeps the display's origin but shrinks the area, so a 1920 by 1080 display costs a copy of one
  // pixel.
  pixel.width = pixel.height = 1;
  auto copied = (*connection)->capture(pixel);
  // A capture may succeed with fewer rows than asked, so empty data counts as unreadable.
  return copied && !copied->data.empty();
}

}  // namespace

bool LinuxPermissions::screen_readable() { return display_ && screen_readable_on(*display_); }

Status LinuxPermissions::open_settings(SettingsTopic topic) {
  const char* page = "privacy";
  switch (topic) {
    case SettingsTopic::screen: page = "privacy"; break;
    case SettingsTopic::accessibility: page = "universal-access"; break;
    case SettingsTopic::microphone: page = "sound"; break;
  }
  return spawn_detached(settings_program_, {page});
}

}  // namespace dorv::platform::linux_impl
