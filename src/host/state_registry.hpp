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

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace dorv::host
