#pragma once
// HTTP/1.1 client for the web service and the update server: one new connection per request,
// https with the peer checked against the system's trust store and its host name, plain http only
// where the URL says so. The status and headers are known before the body, which is read piece
// by piece; dropping the response (or close()) stops the transfer early.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"

namespace dorv::net {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;  // sent in this order, after Host
  std::optional<std::string> body;
  // No limit unless a caller asks for one; it covers connecting and the response headers.
  std::optional<std::chrono::milliseconds> timeout;
  // When set, any wait for the peer longer than this fails (a stalled peer): each step before the
  // body unless `timeout` covers them, and each read of the body.
  std::optional<std::chrono::milliseconds> idle_timeout;
  bool follow_redirects = true;  // at most 10; never from https down to http
  // Roots trusted besides the system's (PEM), for a service with a private authority.
  std::optional<std::string> extra_root_certificates;
};

// The parts of a checked URL that a connection needs.
struct UrlParts {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;  // explicit or the scheme's default
  std::string host_header;
  std::string target;  // path (at least "/") and query; the fragment is dropped
};

// An absolute http or https URL with a host, or an error text that names what is wrong.
Result<UrlParts> check_url(std::string_view url);
// A header name must be a token; a value may not hold CR, LF or other control bytes (tab allowed).
Status check_header(const Header& header);

// The standard reason phrase of a status, empty when it has none.
std::string_view reason_phrase(unsigned status);

class HttpResponse {
 public:
  struct Impl;
  explicit HttpResponse(std::unique_ptr<Impl> impl);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  unsigned status() const;
  bool success() const { return status() >= 200 && status() <= 299; }
  const std::vector<Header>& headers() const;
  // The first value of a header, by case-insensitive name.
  std::optional<std::string> header(std::string_view name) const;
  // The URL that answered (after redirects).
  const std::string& url() const;

  // The next piece of the body as it arrives; nullopt once the body has ended.
  Task<Result<std::optional<std::string>>> next_piece();
  // The rest of the body.
  Task<Result<std::string>> read_all();
  // Stops the transfer; later reads answer the end of the body.
  void close();

 private:
  std::unique_ptr<Impl> impl_;
};

// Sends the request on the calling coroutine's executor and answers once the headers arrived.
// Errors (bad URL or header, no connection, TLS failure) are readable texts.
Task<Result<HttpResponse>> send(HttpRequest request);

}  // namespace dorv::net
