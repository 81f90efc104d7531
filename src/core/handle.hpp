#pragma once
// Owning handles for the C libraries' objects: one with its release function, one reference-counted
// (copies take a reference). Each library's kinds are named as aliases beside the code that uses
// them (core/glib_handle.hpp for GLib's).
#include <cstddef>
#include <utility>

namespace dorv {

// Owns one T*, given back with Release when the handle lets go of it.
template <class T, auto Release>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T* adopted) : p_(adopted) {}
  Handle(std::nullptr_t) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~Handle() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases what is held and adopts `adopted`.
  void reset(T* adopted = nullptr) {
    if (T* old = std::exchange(p_, adopted)) Release(old);
  }
  // Gives up ownership without releasing.
  [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }
  // For a C function that hands back a new object through a pointer argument (GError**).
  T** out() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// Holds one reference to a reference-counted T: Ref takes one, Unref drops one.
template <class T, auto Ref, auto Unref>
class Shared {
 public:
  Shared() = default;
  // Adopts a reference the caller already holds (what a constructor function returns).
  explicit Shared(T* adopted) : p_(adopted) {}
  Shared(std::nullptr_t) {}
  // Takes a reference of its own to an object someone else holds.
  static Shared ref(T* p) {
    if (p) Ref(p);
    return Shared(p);
  }
  Shared(const Shared& o) : p_(o.p_) {
    if (p_) Ref(p_);
  }
  Shared(Shared&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Shared& operator=(Shared o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Shared() {
    if (p_) Unref(p_);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { Shared().swap(*this); }
  void swap(Shared& o) noexcept { std::swap(p_, o.p_); }

 private:
  T* p_ = nullptr;
};

}  // namespace dorv
