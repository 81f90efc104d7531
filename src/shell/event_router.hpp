#pragma once
// Which page listeners hear an event. A listener lives in one window; it may be scoped to a
// target window label (it then hears only events sent to everyone or to that label); one without
// a target hears every event of its name, targeted or not.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::shell {

// Event names: letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

class EventRouter {
 public:
  void add(const std::string& window, std::uint64_t id, std::string event, std::optional<std::string> target);
  void remove(const std::string& window, std::uint64_t id);
  // A window's page went away (closed, or reloaded).
  void remove_window(const std::string& window);

  // Listener ids per window that hear the event; `target` absent means every window.
  std::map<std::string, std::vector<std::uint64_t>> route(std::string_view event,
                                                          std::optional<std::string_view> target) const;

 private:
  struct Listener {
    std::string event;
    std::optional<std::string> target;
  };
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::uint64_t, Listener>, std::less<>> windows_;
};

}  // namespace dorv::shell
