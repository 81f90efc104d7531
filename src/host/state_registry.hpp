#pragma once
// Objects shared for the whole run, one per type. Registering a type twice keeps the first.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace dorv::host {

class StateRegistry {
 public:
  // False when the type was already registered (the new object is dropped).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered object, or the one `make` gives, registered first; a concurrent first call
  // keeps the first. `make` runs outside the lock, so it may read the registry.
  template <class T, class Make>
  std::shared_ptr<T> get_or_manage(Make make) {
    if (auto found = get<T>()) return found;
    manage<T>(make());
    return get<T>();
  }
  template <class T>
  std::shared_ptr<T> get_or_manage() {
    return get_or_manage<T>([] { return std::make_shared<T>(); });
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace dorv::host
