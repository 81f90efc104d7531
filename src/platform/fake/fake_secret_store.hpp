/*
 * Keeps secrets in a map under one mutex, with a separate switchable error for reads, writes and
 * removals. Code under test goes through read, write and remove, while put and get let a test
 * prepare and inspect the items past those errors and without changing the read count.
 */
#pragma once
// An in-memory secret store whose every operation can be made to fail.
#include <map>
#include <mutex>
#include <utility>

#include "platform/secret_store.hpp"

namespace dorv::platform::fake {

class FakeSecretStore : public SecretStore {
 public:
  Result<std::optional<std::string>> read(const SecretItem& item) override {
    std::lock_guard lock(mutex_);
    // Counts attempts, including reads that fail or find nothing.
    ++reads_;
    if (read_error_) return fail(*read_error_);
    auto it = items_.find(key(item));
    // A missing item is a success with an empty optional, not an error.
    if (it == items_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  Status write(const SecretItem& item, std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    // Checked before the map is touched, so a failed write leaves the earlier value in place.
    if (write_error_) return fail(*write_error_);
    items_[key(item)] = std::string(bytes);
    return ok();
  }
  Status remove(const SecretItem& item) override {
    std::lock_guard lock(mutex_);
    if (remove_error_) return fail(*remove_error_);
    // Removing an absent item succeeds as well.
    items_.erase(key(item));
    return ok();
  }

  // Test side.
  void put(const SecretItem& item, std::string bytes) {
    std::lock_guard lock(mutex_);
    items_[key(item)] = std::move(bytes);
  }
  std::optional<std::string> get(const SecretItem& item) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(key(item));
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  // Nothing switches the failure off again; an empty text still fails, because only the presence
  // of a value is tested.
  void fail_reads(std::optional<std::string> e) { std::lock_guard lock(mutex_); read_error_ = std::move(e); }
  void fail_writes(std::optional<std::string> e) { std::lock_guard lock(mutex_); write_error_ = std::move(e); }
  void fail_removes(std::optional<std::string> e) { std::lock_guard lock(mutex_); remove_error_ = std::move(e); }
  int reads() const { std::lock_guard lock(mutex_); return reads_; }

 private:
  // A pair keeps service "a b" with account "c" apart from service "a" with account "b c", which a
  // joined text would not.
  static std::pair<std::string, std::string> key(const SecretItem& item) { return {item.service, item.account}; }
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<std::string> read_error_, write_error_, remove_error_;
  int reads_ = 0;
};

}  // namespace dorv::platform::fake
