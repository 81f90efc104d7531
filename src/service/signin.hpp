#pragma once
// Browser sign-in: the sign-in page, the deep link that completes it (a token, or a one-time code
// to exchange), and the token refresh and validation calls.
#include <memory>
#include <optional>
#include <string>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace dorv::service {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";
inline constexpr const char* kCallbackSuccess = "auth:callback-success";
inline constexpr const char* kCallbackError = "auth:callback-error";
inline constexpr const char* kMissingTokenOrCode = "Token ou code manquant dans l'URL";
inline constexpr const char* kNoExchangedToken = "Code exchange succeeded but no token was returned";
inline constexpr const char* kNoRefreshedToken = "No token in refresh response";

// The sign-in page's address: the base URL followed by "/signin?redirect=electron".
std::string sign_in_url();
// Opens the sign-in page in the default browser; fails only when the opener cannot start.
Status sign_in(host::App& app);

// The listener of "deep-link://new-url": a JSON array of URL texts.
void handle_deep_link(const std::shared_ptr<host::App>& app, const ordered_json& payload);
// Registers handle_deep_link for the whole run.
void install_deep_link_handler(const std::shared_ptr<host::App>& app);

// Puts the token into the cache and the secret store and tells the pages.
void store_auth_token(host::App& app, const std::string& token);
// Trades a one-time code for a token; reports through the callback events. The application is
// held weakly: when it is gone by the time the answer arrives, the answer is dropped.
Task<void> exchange_auth_code(std::weak_ptr<host::App> app, std::string code, std::optional<std::string> source);

Task<Result<std::string>> refresh_token(std::string token);
// The user record of the session the token belongs to.
Task<Result<json>> validate_token(std::string token);

}  // namespace dorv::service
