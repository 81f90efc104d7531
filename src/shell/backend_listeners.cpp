/*
 * Keeps handlers in a table keyed by an id that counts up and is not reused. Notification works on
 * copies, so a handler removed after the copying still runs that one time.
 */
#include "shell/backend_listeners.hpp"

#include <vector>

namespace dorv::shell {

ListenerId BackendListeners::add(std::string event, Handler handler) {
  std::lock_guard lock(mutex_);
  ListenerId id = next_++;
  listeners_[id] = {std::move(event), std::move(handler)};
  return id;
}

void BackendListeners::remove(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void BackendListeners::notify(std::string_view event, const ordered_json& payload) const {
  std::vector<Handler> hear;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : listeners_)
      if (l.first == event) hear.push_back(l.second);
  }
  for (auto& h : hear) h(payload);
}

}  // namespace dorv::shell
