/*
 * Keeps the session token in two places, the secret store and an in-memory cache, and decides
 * which one answers. Reading tries the development variable, then the cache, then the store.
 * Saving writes to the store and then the cache; clearing empties the cache only after the store
 * has let go of the item.
 */
#include "service/token_store.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "service/auth_token_cache.hpp"

namespace dorv::service {
namespace {

std::shared_ptr<platform::SecretStore> secret_store(host::App& app) { return app.service<platform::SecretStore>(); }

// Where the first invalid or incomplete sequence starts.
std::string utf8_error(std::string_view bytes) {
  std::size_t at = 0;
  for (;;) {
    std::size_t n = 1;
    while (n <= 4 && !(at + n <= bytes.size() && utf8::is_valid(bytes.substr(at, n)))) ++n;
    if (n > 4) break;
    at += n;
  }
  return fmt::format("invalid utf-8 sequence from index {}", at);
}

}  // namespace

ordered_json AuthState::to_json() const {
  ordered_json out = ordered_json::object();
  out["isAuthenticated"] = is_authenticated;
  out["token"] = token ? ordered_json(*token) : ordered_json(nullptr);
  return out;
}

Result<std::string> read_keychain_token(host::App& app) {
  auto store = secret_store(app);
  if (!store) return fail("no secret store is available");
  auto bytes = TRY(store->read(kTokenItem));
  if (!bytes) return fail(kItemNotFound);
  if (!utf8::is_valid(*bytes)) return fail(utf8_error(*bytes));
  return std::move(*bytes);
}

Status store_keychain_token(host::App& app, std::string_view bytes) {
  auto store = secret_store(app);
  if (!store) return fail("no secret store is available");
  return store->write(kTokenItem, bytes);
}

// Being authenticated here means that a token was found; the server is not asked. A token found in
// the store is not copied into the cache.
AuthState get_auth_state(host::App& app) {
  // An empty or non-UTF-8 variable is passed over. While a valid one is set, clear_token does not
  // change the answer.
  if (const char* dev = std::getenv(kDevTokenVariable); dev && *dev && utf8::is_valid(dev)) return {true, std::string(dev)};
  if (auto cache = app.state().get<AuthTokenCache>()) {
    std::optional<std::string> cached;
    if (auto lock = cache->lock(); lock) cached = **lock;
    if (cached) return {true, std::move(cached)};
  }
  auto stored = read_keychain_token(app);
  if (stored) return {true, std::move(*stored)};
  log::warn("app_lib", "Lecture du token depuis le trousseau échouée: {}", stored.error());
  return {false, std::nullopt};
}

Status save_token(host::App& app, const std::string& token) {
  auto written = store_keychain_token(app, token);
  if (auto cache = app.state().get<AuthTokenCache>()) {
    if (auto lock = cache->lock(); lock) **lock = token;
  }
  return written;
}

// If the removal fails, or there is no store, the cache is left alone and the user still counts as
// signed in.
Status clear_token(host::App& app) {
  auto store = secret_store(app);
  Status removed = store ? store->remove(kTokenItem) : fail("no secret store is available");
  if (!removed) return fail(fmt::format("Impossible d'effacer le token du trousseau: {}", removed.error()));
  // Emptied even behind a poisoned lock: the token must not stay in memory once it is reported gone.
  if (auto cache = app.state().get<AuthTokenCache>()) cache->lock_even_if_poisoned()->reset();
  return ok();
}

}  // namespace dorv::service
