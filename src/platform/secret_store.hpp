#pragma once
// The user's secret store (the desktop keyring): one item per service and account.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dorv::platform {

struct SecretItem {
  std::string service;
  std::string account;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The item's bytes as stored; nullopt when there is no such item; an error text when the
  // store cannot be reached or refuses.
  virtual Result<std::optional<std::string>> read(const SecretItem& item) = 0;
  // Creates the item or replaces its bytes.
  virtual Status write(const SecretItem& item, std::string_view bytes) = 0;
  // Removes the item; a missing item is no failure.
  virtual Status remove(const SecretItem& item) = 0;
};

}  // namespace dorv::platform
