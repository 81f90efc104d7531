/*
 * Sends an HTTP/1.1 request and hands back a response whose body is still to be read. For each
 * hop, send builds the wire request, connects through connect_peer, writes, reads the headers and
 * then returns or works out the next URL. Connection hides whether the stream is plain or TLS.
 * HttpResponse::Impl carries the connection, the read buffer and the parser from send into
 * next_piece, which pulls the body until done is set. The request is edited between hops, so what
 * one redirect drops stays dropped for the later ones.
 */
#include "net/http_client.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <mutex>

#include "net/connector.hpp"

namespace dorv::net {

namespace http = beast::http;
namespace urls = boost::urls;

namespace {

constexpr std::size_t kPieceSize = 16 * 1024;
constexpr int kMaxRedirects = 10;

// The casts matter: std::tolower is undefined for a negative value, which a byte above 0x7f is
// where char is signed.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// One connection, plain or TLS, behind one interface so that the reading code is written once.
struct Connection {
  virtual ~Connection() = default;
  virtual Task<beast::error_code> write(http::request<http::string_body>& request) = 0;
  // May take in more than the headers: body bytes that arrived with them stay in buffer, so
  // read_some must be given the same buffer and parser.
  virtual Task<beast::error_code> read_header(beast::flat_buffer& buffer,
                                              http::response_parser<http::buffer_body>& parser) = 0;
  virtual Task<beast::error_code> read_some(beast::flat_buffer& buffer,
                                            http::response_parser<http::buffer_body>& parser) = 0;
  virtual void expires_after(std::chrono::milliseconds limit) = 0;
  virtual void expires_never() = 0;
  virtual void close() = 0;
};

// Fits both stream types, as get_lowest_layer reaches the tcp_stream, which holds the time limits
// and the socket, from a plain stream and from under TLS alike.
template <class Stream>
struct StreamConnection final : Connection {
  explicit StreamConnection(Stream s, std::shared_ptr<ssl::context> c = nullptr) : context(std::move(c)), stream(std::move(s)) {}
  Task<beast::error_code> write(http::request<http::string_body>& request) override {
    auto [ec, n] = co_await http::async_write(stream, request, use_tuple);
    co_return ec;
  }
  Task<beast::error_code> read_header(beast::flat_buffer& buffer,
                                      http::response_parser<http::buffer_body>& parser) override {
    auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, use_tuple);
    co_return ec;
  }
  Task<beast::error_code> read_some(beast::flat_buffer& buffer,
                                    http::response_parser<http::buffer_body>& parser) override {
    auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, use_tuple);
    co_return ec;
  }
  void expires_after(std::chrono::milliseconds limit) override { beast::get_lowest_layer(stream).expires_after(limit); }
  void expires_never() override { beast::get_lowest_layer(stream).expires_never(); }
  // Ends the connection at the TCP level without a TLS closing exchange, so it does not wait for
  // the peer. The peer may have closed first, hence the ignored error.
  void close() override {
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream).close();
  }
  // Members are destroyed in reverse order, so this must stay declared before stream.
  std::shared_ptr<ssl::context> context;  // outlives the stream that uses it
  Stream stream;
};

std::string send_error(std::string_view url, std::string_view what) {
  return fmt::format("error sending request for url ({}): {}", url, what);
}

// The waits before the body: one limit for all of them when the caller set one, else the idle
// limit for each step on its own.
ConnectLimits head_limits(const HttpRequest& request) {
  // With timeout 10 s and idle_timeout 30 s, whole is 10 s and each stays empty; with idle_timeout
  // alone, each is 30 s; with neither, the waits have no limit.
  ConnectLimits limits;
  limits.whole = request.timeout;
  if (!request.timeout) limits.each = request.idle_timeout;
  return limits;
}

Task<Result<std::unique_ptr<Connection>>> connect(const UrlParts& parts, std::string_view url, const ConnectLimits& limits,
                                                  const std::optional<std::string>& extra_roots) {
  ConnectOptions options;
  options.executor = co_await asio::this_coro::executor;
  options.limits = limits;
  options.extra_roots = extra_roots;
  // The lambda keeps only a view of url, so the caller's string must live until connect_peer has
  // answered; send's own url does, as send waits for this call.
  options.frame = [url](std::string_view reason) { return send_error(url, reason); };
  CO_TRY(auto peer, co_await connect_peer(parts, std::move(options)));
  if (auto* plain = std::get_if<beast::tcp_stream>(&peer.stream))
    co_return std::make_unique<StreamConnection<beast::tcp_stream>>(std::move(*plain));
  co_return std::make_unique<StreamConnection<TlsStream>>(std::move(std::get<TlsStream>(peer.stream)), std::move(peer.context));
}

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<UrlParts> check_url(std::string_view url) {
  auto parts = split_url(url, Schemes::http);
  if (!parts) return fail(fmt::format("invalid URL \"{}\": {}", url, parts.error()));
  return parts;
}

Status check_header(const Header& header) {
  if (header.name.empty()) return fail("invalid header name: empty");
  for (unsigned char c : header.name)
    if (!is_token_char(c)) return fail("invalid header name: only token characters are allowed");
  // Going through unsigned char keeps bytes from 0x80 up, as in UTF-8 text, from counting as below
  // 0x20, where a signed char would put them.
  for (unsigned char c : header.value)
    if ((c < 0x20 && c != '\t') || c == 0x7f)
      return fail(fmt::format("invalid header value for \"{}\": control characters are not allowed", header.name));
  return ok();
}

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

struct HttpResponse::Impl {
  std::unique_ptr<Connection> connection;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  unsigned status = 0;
  std::vector<Header> headers;
  std::string url;
  // True once no more body is to be read: it ended, close() was called or a read failed. While
  // false, next_piece relies on connection being set.
  bool done = false;
  std::optional<std::chrono::milliseconds> idle_timeout;
};

HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() {
  // A moved-from response has no Impl, and close() would dereference it.
  if (impl_) close();
}

unsigned HttpResponse::status() const { return impl_->status; }
const std::vector<Header>& HttpResponse::headers() const { return impl_->headers; }
const std::string& HttpResponse::url() const { return impl_->url; }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : impl_->headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

void HttpResponse::close() {
  if (impl_->connection) impl_->connection->close();
  impl_->connection.reset();
  impl_->done = true;
}

// Each round lends the parser room, reads once and trims the piece to what arrived. The response
// must not be moved or destroyed while a call is waiting.
Task<Result<std::optional<std::string>>> HttpResponse::next_piece() {
  auto& s = *impl_;
  std::string piece;
  while (!s.done) {
    piece.resize(kPieceSize);
    s.parser.get().body().data = piece.data();
    s.parser.get().body().size = piece.size();
    // Restarted for every read, so it bounds the silence between bytes and not the length of the
    // transfer.
    if (s.idle_timeout) s.connection->expires_after(*s.idle_timeout);
    auto ec = co_await s.connection->read_some(s.buffer, s.parser);
    if (s.idle_timeout && s.connection) s.connection->expires_never();
    // The parser reports a full buffer this way; the next round or call offers new room.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      // Sets done, so the failure is reported once and a further call answers the end of the body.
      close();
      const bool stalled = expired(ec) && s.idle_timeout;
      co_return fail(fmt::format("error reading response body: {}", stalled ? idle_text(*s.idle_timeout) : ec.message()));
    }
    // The parser leaves the unused room in size: with 15384 of 16384 bytes left, the piece is 1000
    // bytes long.
    piece.resize(kPieceSize - s.parser.get().body().size);
    if (s.parser.is_done()) close();
    // A read may yield no body bytes, for instance only the framing of a chunk; the loop then goes
    // on. The last piece is still returned after close().
    if (!piece.empty()) co_return std::optional<std::string>(std::move(piece));
  }
  co_return std::optional<std::string>{};
}

Task<Result<std::string>> HttpResponse::read_all() {
  std::string body;
  for (;;) {
    CO_TRY(auto piece, co_await next_piece());
    if (!piece) co_return body;
    body += *piece;
  }
}

Task<Result<HttpResponse>> send(HttpRequest request) {
  // Checked once, before any connection: later hops only remove headers.
  for (const auto& h : request.headers) {
    CO_CHECK(check_header(h));
  }
  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    CO_TRY(auto parts, check_url(url));

    http::request<http::string_body> wire;
    wire.method_string(request.method);
    wire.target(parts.target);
    wire.version(11);
    wire.set(http::field::host, parts.host_header);
    wire.set(http::field::accept, "*/*");
    for (const auto& h : request.headers) wire.insert(h.name, h.value);
    if (request.body) wire.body() = *request.body;
    // Must follow the method and the body, from which it works out Content-Length.
    wire.prepare_payload();

    const ConnectLimits limits = head_limits(request);
    CO_TRY(auto connection, co_await connect(parts, url, limits, request.extra_root_certificates));
    auto impl = std::make_unique<HttpResponse::Impl>();
    impl->connection = std::move(connection);
    // Beast's parser otherwise fails a body above its default limit.
    impl->parser.body_limit(boost::none);
    impl->url = url;
    impl->idle_timeout = request.idle_timeout;

    // Without each, a whole limit set for the connect keeps running over the write and the
    // headers; restarting it here would extend it.
    if (limits.each) impl->connection->expires_after(*limits.each);
    if (auto ec = co_await impl->connection->write(wire)) co_return fail(send_error(url, limits.describe(ec)));
    if (limits.each) impl->connection->expires_after(*limits.each);
    if (auto ec = co_await impl->connection->read_header(impl->buffer, impl->parser))
      co_return fail(send_error(url, limits.describe(ec)));
    // Ends the whole limit too, so timeout does not cover the body.
    impl->connection->expires_never();

    const auto& head = impl->parser.get();
    impl->status = head.result_int();
    for (const auto& field : head) impl->headers.push_back({std::string(field.name_string()), std::string(field.value())});
    // An answer without a body, such as 204, is complete after its headers, and next_piece must
    // not read then.
    if (impl->parser.is_done()) impl->done = true;
    // From here the response owns the connection, so failing or going on to the next hop closes it
    // without reading the redirect's body.
    HttpResponse response(std::move(impl));

    auto location = response.header("location");
    if (!request.follow_redirects || !is_redirect(response.status()) || !location) co_return response;
    // hop counts the redirects already followed: at hop 9 the tenth is still taken (10 > 10 is
    // false), at hop 10 the call fails, naming the first URL.
    if (hop + 1 > kMaxRedirects) co_return fail(send_error(request.url, "too many redirects"));

    auto base = urls::parse_uri(url);
    auto ref = urls::parse_uri_reference(*location);
    if (!ref) co_return fail(send_error(url, "redirect to an invalid location"));
    urls::url next;
    if (!urls::resolve(*base, *ref, next)) co_return fail(send_error(url, "redirect to an invalid location"));
    auto next_parts = check_url(next.buffer());
    if (!next_parts) co_return fail(send_error(url, "redirect to an invalid location"));
    if (parts.tls && !next_parts->tls) co_return fail(send_error(url, "redirect from https to http refused"));
    // Credentials stay with the host they were meant for.
    if (next_parts->host != parts.host || next_parts->port != parts.port || next_parts->tls != parts.tls)
      std::erase_if(request.headers, [](const Header& h) { return iequals(h.name, "authorization") || iequals(h.name, "cookie"); });
    unsigned status = response.status();
    // A POST answered with 302 goes on as a GET without body or Content-Type, and so does a PUT
    // answered with 303. A PUT answered with 302 keeps its method and body, as does any request
    // after 307 or 308.
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
      if (request.method != "HEAD") request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const Header& h) { return iequals(h.name, "content-type"); });
    }
    // base is a view into url, so url may change only after the resolve.
    url = std::string(next.buffer());
  }
}

}  // namespace dorv::net
