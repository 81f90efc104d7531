#pragma once
// A value behind its own mutex that turns poisoned when a holder leaves by an exception:
// whatever that holder was doing may be half done, so every later lock refuses.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "core/result.hpp"

namespace dorv {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    Lock(const Lock&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    T& get() const { return owner_->value_; }
    // For failures that are not exceptions but still leave the value unusable.
    void poison() { owner_->poisoned_.store(true); }

   private:
    friend class Guarded;
    Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Result<Lock> lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (poisoned_.load()) return fail(kPoisonedLock);
    return Lock(this, std::move(guard));
  }

  // Also when poisoned, which stays so: for wiping a value that must not outlive a failure (a
  // secret), where what the failed holder left half done no longer matters.
  Lock lock_even_if_poisoned() { return Lock(this, std::unique_lock<std::mutex>(mutex_)); }

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace dorv
