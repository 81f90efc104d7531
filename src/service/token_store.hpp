#pragma once
// The session token: the item in the user's secret store and the in-memory cache. The token is
// never written to the log.
#include <optional>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/secret_store.hpp"

namespace dorv::service {

inline const platform::SecretItem kTokenItem{"dorv-app", "session-token"};
inline constexpr const char* kDevTokenVariable = "DORV_DEV_AUTH_TOKEN";
inline constexpr const char* kItemNotFound = "The specified item could not be found in the keyring.";

struct AuthState {
  bool is_authenticated = false;
  std::optional<std::string> token;
  ordered_json to_json() const;
};

// The stored token; a failure (no item, no store, bytes that are not UTF-8) as its description.
Result<std::string> read_keychain_token(host::App& app);
// Creates or replaces the item.
Status store_keychain_token(host::App& app, std::string_view bytes);

AuthState get_auth_state(host::App& app);
// Writes the item, then fills the cache (also when the write failed); the write's error text.
Status save_token(host::App& app, const std::string& token);
// Removes the item (none is fine) and empties the cache.
Status clear_token(host::App& app);

}  // namespace dorv::service
