/*
 * Signs the user in through the browser and talks to the token endpoints. After the sign-in page
 * is opened, the result comes back as a deep link event: a token in the link is stored at once,
 * while a code is first exchanged in a spawned task. Both ways end in store_auth_token, which
 * updates the cache and the keychain and notifies the pages. Refresh and validation stand apart:
 * they return their result to the caller and leave the cache and keychain as they were.
 */
#include "service/signin.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "net/http_client.hpp"
#include "platform/opener.hpp"
#include "service/auth_token_cache.hpp"
#include "service/deep_link.hpp"
#include "service/request_frame.hpp"
#include "service/token_store.hpp"
#include "shell/emit.hpp"

namespace dorv::service {
namespace {

// Gives a pointer into value, so value must outlive it. Null means that value is not an object or
// lacks the key; a key present with a JSON null still gives a pointer.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const json* member_of(const json& value, const char* outer, const char* key) {
  const json* inner = member(value, outer);
  return inner ? member(*inner, key) : nullptr;
}

// The answer's body as JSON. The parser's own message quotes what it last read, which may be
// part of a token, so the text names only the position.
Task<Result<json>> read_json_body(net::HttpResponse& response) {
  CO_TRY(auto body, co_await response.read_all());
  try {
    co_return json::parse(body);
  } catch (const json::parse_error& e) {
    co_return fail(fmt::format("error decoding response body: invalid JSON at byte {}", e.byte));
  }
}

// Sends a sign-in call and reads its JSON answer; a status outside 200 to 299 fails as
// "{what} failed: {status}" without reading the body.
Task<Result<json>> json_call(net::HttpRequest request, std::string_view what) {
  CO_TRY(auto response, co_await net::send(std::move(request)));
  if (!response.success()) co_return fail(fmt::format("{} failed: {}", what, status_text(response.status())));
  co_return co_await read_json_body(response);
}

// The token of an exchange answer: the first of these keys that is present decides.
Result<std::string> exchanged_token(const json& answer) {
  const json* found = nullptr;
  for (const char* key : {"token", "access_token", "sessionToken", "session_token", "authToken"})
    if ((found = member(answer, key))) break;
  if (!found) found = member_of(answer, "session", "token");
  if (!found || !found->is_string()) return fail(kNoExchangedToken);
  return found->get<std::string>();
}

// Looks in the opposite order to exchanged_token: session.token wins over a top-level token if
// both are present.
Result<std::string> refreshed_token(const json& answer) {
  const json* found = member_of(answer, "session", "token");
  if (!found) found = member(answer, "token");
  if (!found || !found->is_string()) return fail(kNoRefreshedToken);
  return found->get<std::string>();
}

// Tries user, then data.user, then session.user, and copies the first one present. With none of
// them the whole answer is taken as the user record, so this step cannot fail.
json session_user(const json& answer) {
  for (const json* found : {member(answer, "user"), member_of(answer, "data", "user"), member_of(answer, "session", "user")})
    if (found) return *found;
  return answer;
}

Task<Result<std::string>> run_exchange(std::string code, std::optional<std::string> source) {
  ServiceRequest call;
  call.path = "/api/auth/electron/exchange";
  call.set_content_type = true;
  call.body = json{{"code", std::move(code)}, {"source", source.value_or("web")}};
  CO_TRY(auto answer, co_await json_call(build_request(call), "Code exchange"));
  co_return exchanged_token(answer);
}

}  // namespace

std::string sign_in_url() { return api_base_url() + "/signin?redirect=electron"; }

// Success means only that the page was opened; the token arrives later through handle_deep_link.
Status sign_in(host::App& app) {
  auto opener = app.service<platform::Opener>();
  if (!opener) return fail("no opener is available");
  return opener->open(sign_in_url());
}

// The cache comes first and a keychain failure is only logged, so the token can still serve this
// run from memory. The success event goes out in either case, and its payload carries the token
// itself. If the cache lock is not granted, the cache keeps its old value.
void store_auth_token(host::App& app, const std::string& token) {
  if (auto cache = app.state().get<AuthTokenCache>()) {
    if (auto lock = cache->lock(); lock) **lock = token;
  }
  if (auto written = store_keychain_token(app, token); !written)
    log::error("app_lib", "Échec de l'écriture du token dans le trousseau: {}", written.error());
  shell::emit_or_log(app.shell(), kCallbackSuccess, ordered_json{{"token", token}});
  log::info("app_lib", "Auth callback traité avec succès");
}

// The arguments are taken by value because the task runs on after handle_deep_link has returned.
// The weak pointer is locked only after the network call, so a slow exchange does not keep the
// application alive.
Task<void> exchange_auth_code(std::weak_ptr<host::App> app, std::string code, std::optional<std::string> source) {
  auto token = co_await run_exchange(std::move(code), std::move(source));
  auto alive = app.lock();
  if (!alive) co_return;
  if (token) {
    store_auth_token(*alive, *token);
    co_return;
  }
  log::warn("app_lib", "Code exchange failed: {}", token.error());
  shell::emit_or_log(alive->shell(), kCallbackError, ordered_json(token.error()));
}

void handle_deep_link(const std::shared_ptr<host::App>& app, const ordered_json& payload) {
  if (!payload.is_array()) return;
  // The whole list is checked before any link is acted on, so one entry that is not a string
  // rejects them all. The get_ref call below depends on this check.
  for (const auto& item : payload)
    if (!item.is_string()) return;
  for (const auto& item : payload) {
    const auto& text = item.get_ref<const std::string&>();
    // Links carry secrets: only their shape is logged.
    const std::string shown = redact_deep_link(text);
    log::info("app_lib", "Deep link reçu: {}", shown);
    DeepLink link = parse_deep_link(text);
    if (link.kind == DeepLinkKind::invalid) {
      log::warn("app_lib", "URL deep link invalide: {}", shown);
      continue;
    }
    if (link.kind == DeepLinkKind::other) continue;
    // A link with both a token and a code uses the token, and no exchange is started.
    if (link.token) {
      store_auth_token(*app, *link.token);
    } else if (link.code) {
      // The shared pointer turns into a weak one here; the loop goes on without waiting for the
      // exchange.
      app->runtime().spawn(exchange_auth_code(app, std::move(*link.code), std::move(link.source)));
    } else {
      shell::emit_or_log(app->shell(), kCallbackError, ordered_json(kMissingTokenOrCode));
      log::warn("app_lib", "Deep link auth sans token ni code: {}", shown);
    }
  }
}

// The listener holds the application weakly, since a strong pointer stored in its own shell could
// keep it alive for good.
void install_deep_link_handler(const std::shared_ptr<host::App>& app) {
  std::weak_ptr<host::App> weak = app;
  app->shell().listen(kDeepLinkEvent, [weak](const ordered_json& payload) {
    if (auto a = weak.lock()) handle_deep_link(a, payload);
  });
}

// Sends the token in the body, unlike validate_token, which passes it as the request's token. An
// Origin value has no path, so all trailing slashes are cut from the base URL, and Referer then
// gets exactly one back.
Task<Result<std::string>> refresh_token(std::string token) {
  std::string origin = api_base_url();
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  ServiceRequest call;
  call.path = "/api/auth/electron/refresh";
  call.set_content_type = true;
  call.body = json{{"token", std::move(token)}};
  net::HttpRequest request = build_request(call);
  request.headers.push_back({"Origin", origin});
  request.headers.push_back({"Referer", origin + "/"});
  CO_TRY(auto answer, co_await json_call(std::move(request), "Token refresh"));
  co_return refreshed_token(answer);
}

Task<Result<json>> validate_token(std::string token) {
  ServiceRequest call;
  call.method = "GET";
  call.path = "/api/auth/get-session";
  call.token = std::move(token);
  call.set_content_type = true;
  CO_TRY(auto answer, co_await json_call(build_request(call), "Token validation"));
  co_return session_user(answer);
}

}  // namespace dorv::service
