/*
 * Hides the application's visible windows and later brings the same ones back. hide_application
 * adds the labels it hid to a list in the application's service registry, and show_application
 * empties that list and shows the windows that can still be found. The list's mutex guards each
 * access to it, while the calls to the windows run without the lock.
 */
#include "app/app_visibility.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace dorv::app {
namespace {

struct HiddenWindows {
  std::mutex mutex;
  std::vector<std::string> labels;
};

HiddenWindows& hidden_windows(host::App& app) {
  return *app.service_registry().get_or_manage<HiddenWindows>();
}

}  // namespace

Status hide_application(host::App& app) {
  auto& shell = app.shell();
  std::vector<std::string> hidden;
  Status result = ok();
  for (const auto& label : shell.window_labels()) {
    auto window = shell.window(label);
    if (!window) continue;
    auto visible = window->is_visible();
    // A window whose visibility cannot be read is treated like a hidden one: it is neither hidden
    // nor remembered, and the result stays as it was.
    if (!visible || !*visible) continue;
    if (auto st = window->hide(); !st) {
      if (result) result = st;
      continue;
    }
    hidden.push_back(label);
  }
  auto& memory = hidden_windows(app);
  std::lock_guard lock(memory.mutex);
  // A second hide while hidden must not forget the windows of the first.
  for (auto& label : hidden)
    if (std::find(memory.labels.begin(), memory.labels.end(), label) == memory.labels.end())
      memory.labels.push_back(std::move(label));
  return result;
}

Status show_application(host::App& app) {
  std::vector<std::string> labels;
  {
    auto& memory = hidden_windows(app);
    std::lock_guard lock(memory.mutex);
    // The swap leaves the list empty, so a second show without a hide in between does nothing. A
    // window whose show fails is not put back.
    labels.swap(memory.labels);
  }
  Status result = ok();
  for (const auto& label : labels)
    if (auto window = app.shell().window(label))
      if (auto st = window->show(); !st && result) result = st;
  return result;
}

}  // namespace dorv::app
