/*
 * An unbounded message queue shared between threads through one mutex-guarded record: senders
 * append, and one coroutine takes messages in order. The record counts its senders and holds at
 * most one wake-up callback, which is set only while the receiver has nothing to take. A send or
 * the departure of the last sender fires that callback, and the receiver then looks at the queue
 * again. Closing is not a message but the state of no items and no senders.
 */
#include "live/outgoing_queue.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>

namespace dorv::live {

// Exchanging the callback for nullptr makes it fire once. The mutex is released before the call,
// so the callback never runs under it; the caller returns without the lock and must not touch the
// record afterwards.
void detail::QueueShared::wake_locked(std::unique_lock<std::mutex>& lock) {
  auto wake = std::exchange(waiter, nullptr);
  lock.unlock();
  if (wake) wake();
}

OutgoingSender::OutgoingSender(std::shared_ptr<detail::QueueShared> shared) : shared_(std::move(shared)) {
  std::lock_guard lock(shared_->mutex);
  ++shared_->senders;
}
OutgoingSender::OutgoingSender(const OutgoingSender& other) : OutgoingSender(other.shared_) {}
OutgoingSender& OutgoingSender::operator=(const OutgoingSender& other) {
  if (this != &other) {
    OutgoingSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}
OutgoingSender::OutgoingSender(OutgoingSender&& other) noexcept : shared_(std::move(other.shared_)) {}
// Releasing first gives up the old queue's count, which closes that queue if this was its last
// sender. The count held by the other sender moves over unchanged.
OutgoingSender& OutgoingSender::operator=(OutgoingSender&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
  }
  return *this;
}
OutgoingSender::~OutgoingSender() { release(); }

void OutgoingSender::release() {
  if (!shared_) return;
  // Emptying the member makes a second release do nothing. The local pointer is declared before
  // the lock, so the mutex outlives its unlocking.
  auto shared = std::move(shared_);
  std::unique_lock lock(shared->mutex);
  if (--shared->senders == 0) shared->wake_locked(lock);
}

Status OutgoingSender::send(OutgoingMessage message) const {
  if (!shared_) return fail(kChannelClosed);
  std::unique_lock lock(shared_->mutex);
  if (!shared_->receiver_alive) return fail(kChannelClosed);
  shared_->items.push_back(std::move(message));
  shared_->wake_locked(lock);
  return ok();
}

// Anything still queued is discarded, and later sends fail. A moved-from receiver holds no record
// and skips this.
OutgoingReceiver::~OutgoingReceiver() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->receiver_alive = false;
  shared_->items.clear();
}

std::optional<OutgoingMessage> OutgoingReceiver::try_receive() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->items.empty()) return std::nullopt;
  auto message = std::move(shared_->items.front());
  shared_->items.pop_front();
  return message;
}

bool OutgoingReceiver::closed_and_empty() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->items.empty() && shared_->senders == 0;
}

namespace {

struct Taken {
  bool ready = false;  // a message, or the queue is closed and empty
  std::optional<OutgoingMessage> message;
};

Taken take(detail::QueueShared& shared) {
  std::lock_guard lock(shared.mutex);
  // Items are checked before the sender count, so a closed queue drains first: with two messages
  // left and no senders, two calls return them and the third reports the end.
  if (!shared.items.empty()) {
    Taken taken{true, std::move(shared.items.front())};
    shared.items.pop_front();
    return taken;
  }
  return Taken{shared.senders == 0, std::nullopt};
}

// Resumes the receiver once something was queued or the last sender went. Built outside the
// coroutine so that no temporary with a destructor lives in its co_await expression.
struct WakeOnChange {
  std::shared_ptr<detail::QueueShared> shared;
  template <class Handler>
  void operator()(Handler handler) const {
    // std::function needs a copyable target and the coroutine's handler can only be moved, so the
    // handler is held by shared pointer.
    auto held = std::make_shared<Handler>(std::move(handler));
    auto executor = asio::get_associated_executor(*held);
    std::function<void()> wake = [held, executor] { asio::post(executor, std::move(*held)); };
    std::unique_lock lock(shared->mutex);
    // Checked again under the mutex: a message that came after the receiver's last look would
    // otherwise find no callback to fire, and the receiver would sleep on.
    if (!shared->items.empty() || shared->senders == 0) {
      lock.unlock();
      wake();
      return;
    }
    // There is one slot, so only one receive may wait at a time.
    shared->waiter = std::move(wake);
  }
};

auto wait_for_change(const WakeOnChange& initiation) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
}

}  // namespace

Task<std::optional<OutgoingMessage>> OutgoingReceiver::receive() {
  const WakeOnChange initiation{shared_};
  for (;;) {
    Taken taken = take(*initiation.shared);
    if (taken.ready) co_return std::move(taken.message);
    co_await wait_for_change(initiation);
  }
}

OutgoingQueue OutgoingQueue::make() {
  auto shared = std::make_shared<detail::QueueShared>();
  return OutgoingQueue{OutgoingSender(shared), OutgoingReceiver(shared)};
}

}  // namespace dorv::live
