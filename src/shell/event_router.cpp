/*
 * Stores listeners by window label, then by id, and works out which ids in which windows hear an
 * event. It sends nothing itself: the caller gets a copied map and delivers from it. One mutex
 * guards the table.
 */
#include "shell/event_router.hpp"

#include <algorithm>

namespace dorv::shell {

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

void EventRouter::add(const std::string& window, std::uint64_t id, std::string event, std::optional<std::string> target) {
  std::lock_guard lock(mutex_);
  // Ids need to be unique only within a window; the same id added there again replaces the earlier
  // listener.
  windows_[window][id] = Listener{std::move(event), std::move(target)};
}

void EventRouter::remove(const std::string& window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) windows_.erase(it);
}

void EventRouter::remove_window(const std::string& window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
}

std::map<std::string, std::vector<std::uint64_t>> EventRouter::route(std::string_view event,
                                                                     std::optional<std::string_view> target) const {
  std::map<std::string, std::vector<std::uint64_t>> out;
  std::lock_guard lock(mutex_);
  for (const auto& [window, listeners] : windows_) {
    for (const auto& [id, l] : listeners) {
      if (l.event != event) continue;
      // An unscoped listener hears every event, whatever its target and wherever it lives.
      bool hears = !target || !l.target || *l.target == *target;
      // A listener scoped to "a" hears an untargeted event or one sent to "a", but not one sent to
      // "b". Windows with no hearer get no entry.
      if (hears) out[window].push_back(id);
    }
  }
  return out;
}

}  // namespace dorv::shell
