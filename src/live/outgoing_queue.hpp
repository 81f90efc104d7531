#pragma once
// The session's outgoing messages: an unbounded queue with any number of senders and one
// receiver. Sending never waits. The queue closes when its last sender goes; the receiver still
// gets what was queued before. Sending after the receiver has gone fails with "channel closed".
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/runtime.hpp"

namespace dorv::live {

inline constexpr const char* kChannelClosed = "channel closed";

struct OutgoingMessage {
  enum class Kind { text, close };
  Kind kind = Kind::text;
  std::string text;  // one JSON document for a text frame

  static OutgoingMessage text_frame(std::string json) { return {Kind::text, std::move(json)}; }
  static OutgoingMessage close_frame() { return {Kind::close, {}}; }
};

namespace detail {
struct QueueShared {
  std::mutex mutex;
  std::deque<OutgoingMessage> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::function<void()> waiter;  // wakes the receiver once
  void wake_locked(std::unique_lock<std::mutex>& lock);
};
}  // namespace detail

class OutgoingSender {
 public:
  OutgoingSender(const OutgoingSender& other);
  OutgoingSender& operator=(const OutgoingSender& other);
  OutgoingSender(OutgoingSender&& other) noexcept;
  OutgoingSender& operator=(OutgoingSender&& other) noexcept;
  ~OutgoingSender();

  Status send(OutgoingMessage message) const;

 private:
  friend struct OutgoingQueue;
  explicit OutgoingSender(std::shared_ptr<detail::QueueShared> shared);
  void release();
  std::shared_ptr<detail::QueueShared> shared_;
};

class OutgoingReceiver {
 public:
  OutgoingReceiver(OutgoingReceiver&&) noexcept = default;
  OutgoingReceiver& operator=(OutgoingReceiver&&) noexcept = default;
  ~OutgoingReceiver();

  // The next message; nullopt once the queue is closed and empty.
  Task<std::optional<OutgoingMessage>> receive();
  // Without waiting: the next message if one is queued.
  std::optional<OutgoingMessage> try_receive();
  bool closed_and_empty() const;

 private:
  friend struct OutgoingQueue;
  explicit OutgoingReceiver(std::shared_ptr<detail::QueueShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::QueueShared> shared_;
};

struct OutgoingQueue {
  OutgoingSender sender;
  OutgoingReceiver receiver;
  static OutgoingQueue make();
};

}  // namespace dorv::live
