#pragma once
// Replies too large for the script message, which copies a reply twice and converts it to the
// engine's strings on the main thread: each waits here until its page fetches it, once, through the
// page scheme, and only the window that made the call can.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace dorv::shell {

// Replies from this size up take the fetch.
inline constexpr std::size_t kFetchedReplySize = 256 * 1024;
// Where a page fetches a kept reply: this prefix, then its name.
inline constexpr std::string_view kReplyPath = "/.reply/";

class ReplyBodies {
 public:
  using Clock = std::chrono::steady_clock;
  // A reply not fetched within this time (its page went away, or dropped the call) is let go.
  static constexpr std::chrono::seconds kUnfetchedLimit{60};

  // Keeps `body` for `window`'s page; the name it fetches it by.
  std::string keep(std::string window, std::string body, Clock::time_point now = Clock::now());
  // The body, once, for the window it was kept for; nothing for any other.
  std::optional<std::string> take(std::string_view window, std::string_view name);
  // A closed window's replies.
  void forget(std::string_view window);
  std::size_t size() const;

 private:
  struct Body {
    std::string window;
    std::string text;
    Clock::time_point kept;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Body, std::less<>> bodies_;
};

}  // namespace dorv::shell
