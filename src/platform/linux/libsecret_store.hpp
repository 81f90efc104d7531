#pragma once
// The secret store on the desktop's Secret Service (GNOME Keyring, KWallet ...) through libsecret.
#include "platform/secret_store.hpp"

namespace dorv::platform::linux_impl {

class LibsecretStore : public SecretStore {
 public:
  Result<std::optional<std::string>> read(const SecretItem& item) override;
  Status write(const SecretItem& item, std::string_view bytes) override;
  Status remove(const SecretItem& item) override;
};

}  // namespace dorv::platform::linux_impl
