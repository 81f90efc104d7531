/*
 * Builds and sends the requests to the web service and turns failed answers into error texts.
 * build_request joins base URL, headers, body and idle limit, and send_service_request passes the
 * result to the HTTP client. For a failed answer, chat_api_error collects header and body, and
 * chat_api_error_text words them. The idle limit is the one piece of shared state, an atomic read
 * each time a request is built.
 */
#include "service/request_frame.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>

#include "host/config.hpp"
#include "core/utf8.hpp"

namespace dorv::service {
namespace {

constexpr std::size_t kExcerptChars = 500;
constexpr std::size_t kErrorBodyLimit = 1 << 20;
std::atomic<std::chrono::milliseconds::rep> idle_limit_ms{kDefaultIdleLimit.count()};

bool visible_ascii_or_tab(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

}  // namespace

std::string api_base_url() {
  const char* value = std::getenv(kBaseUrlVariable);
  if (value && utf8::is_valid(value)) return value;
  return kBuiltInOrigin;
}

std::chrono::milliseconds service_idle_limit() { return std::chrono::milliseconds(idle_limit_ms.load()); }

void set_service_idle_limit(std::chrono::milliseconds limit) { idle_limit_ms = limit.count(); }

std::string app_client() { return fmt::format("DorvApp/{} {}", host::kVersion, kShellName); }

std::string status_text(unsigned status) {
  auto phrase = net::reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

std::string body_excerpt(std::string_view body) {
  std::string text = utf8::is_valid(body) ? std::string(body) : utf8::to_valid_lossy(body);
  // The cut counts characters of valid UTF-8, so it does not split a multi-byte one.
  return std::string(utf8::truncate_chars(text, kExcerptChars));
}

net::HttpRequest build_request(const ServiceRequest& r) {
  net::HttpRequest out;
  out.method = r.method;
  out.url = api_base_url() + r.path;
  out.idle_timeout = service_idle_limit();
  if (r.token) out.headers.push_back({"Authorization", "Bearer " + *r.token});
  if (r.set_content_type) out.headers.push_back({"Content-Type", "application/json"});
  if (r.app_client) out.headers.push_back({"X-App-Client", app_client()});
  if (r.body) {
    // The header was already added above when set_content_type is on; the flag thus moves it ahead
    // of X-App-Client without sending it twice.
    if (!r.set_content_type) out.headers.push_back({"Content-Type", "application/json"});
    out.body = dump_json(*r.body);
  }
  return out;
}

Task<Result<net::HttpResponse>> send_service_request(ServiceRequest request) {
  co_return co_await net::send(build_request(request));
}

// A code in the body wins over the header's. Status 401 with code "X" and message "m" gives "X: m
// (401 Unauthorized)"; without the message it is "X (401 Unauthorized)". A message without any
// code is not picked out, and the body is quoted instead.
std::string chat_api_error_text(unsigned status, const std::optional<std::string>& error_code_header,
                                std::string_view body) {
  std::optional<std::string> header_code;
  if (error_code_header && visible_ascii_or_tab(*error_code_header)) header_code = error_code_header;

  std::string text = utf8::is_valid(body) ? std::string(body) : utf8::to_valid_lossy(body);
  std::optional<std::string> body_code, message;
  // A body that is not JSON gives a discarded value, which is not an object, so both members stay
  // absent.
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    if (auto it = parsed.find("code"); it != parsed.end() && it->is_string()) body_code = it->get<std::string>();
    if (auto it = parsed.find("message"); it != parsed.end() && it->is_string()) message = it->get<std::string>();
  }
  auto code = body_code ? body_code : header_code;
  if (code && message) return fmt::format("{}: {} ({})", *code, *message, status_text(status));
  if (code) return fmt::format("{} ({})", *code, status_text(status));
  return fmt::format("Chat API error: {} \u2014 {}", status_text(status), body_excerpt(text));
}

Task<std::string> read_error_body(net::HttpResponse& response) {
  std::string body;
  while (body.size() < kErrorBodyLimit) {
    auto piece = co_await response.next_piece();
    // A failed read drops what had already arrived, while an empty piece marks the regular end and
    // returns it.
    if (!piece) co_return std::string();
    if (!*piece) co_return body;
    body += **piece;
  }
  // The limit is reached, so the rest is not waited for. The last piece may have overshot the
  // limit, hence the cut.
  response.close();
  body.resize(kErrorBodyLimit);
  co_return body;
}

Task<std::string> chat_api_error(net::HttpResponse& response) {
  auto header = response.header("x-error-code");
  auto body = co_await read_error_body(response);
  co_return chat_api_error_text(response.status(), header, body);
}

}  // namespace dorv::service
