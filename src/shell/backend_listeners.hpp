#pragma once
// The back end's own listeners of application events, kept by every shell.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"
#include "shell/shell.hpp"

namespace dorv::shell {

class BackendListeners {
 public:
  using Handler = std::function<void(const ordered_json&)>;

  ListenerId add(std::string event, Handler handler);
  void remove(ListenerId id);
  // Runs the event's handlers outside the table's lock, so that a handler may listen or unlisten.
  void notify(std::string_view event, const ordered_json& payload) const;

 private:
  mutable std::mutex mutex_;
  std::map<ListenerId, std::pair<std::string, Handler>> listeners_;
  ListenerId next_ = 1;
};

}  // namespace dorv::shell
