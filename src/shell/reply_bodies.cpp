/*
 * Keeps reply texts in one mutex-guarded map under random names until take() moves them out,
 * forget() drops their window's, or a later keep() finds them expired.
 */
#include "shell/reply_bodies.hpp"

#include <iterator>

#include "core/random.hpp"

namespace dorv::shell {

std::string ReplyBodies::keep(std::string window, std::string body, Clock::time_point now) {
  std::string name = uuid_v4();
  std::lock_guard lock(mutex_);
  // Expiry happens only here, so an overdue body can still be taken until the next keep().
  std::erase_if(bodies_, [&](const auto& entry) { return now - entry.second.kept > kUnfetchedLimit; });
  bodies_.emplace(name, Body{std::move(window), std::move(body), now});
  return name;
}

std::optional<std::string> ReplyBodies::take(std::string_view window, std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = bodies_.find(name);
  // A wrong window leaves the entry untouched for the right one.
  if (it == bodies_.end() || it->second.window != window) return std::nullopt;
  std::string text = std::move(it->second.text);
  bodies_.erase(it);
  return text;
}

void ReplyBodies::forget(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(bodies_, [&](const auto& entry) { return entry.second.window == window; });
}

std::size_t ReplyBodies::size() const {
  std::lock_guard lock(mutex_);
  return bodies_.size();
}

}  // namespace dorv::shell
