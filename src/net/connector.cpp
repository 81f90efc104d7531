/*
 * Splits a URL into what a connection and a request need, and opens the TCP or TLS stream to its
 * host. connect_peer resolves the name, lets the caller check the addresses, connects and, for a
 * TLS scheme, runs the handshake with a context from tls_context. Failures come back as text, with
 * expired limits worded by ConnectLimits::describe and most reasons passed through the caller's
 * frame.
 */
#include "net/connector.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <cctype>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace dorv::net {

namespace urls = boost::urls;

Result<UrlParts> split_url(std::string_view url, Schemes schemes) {
  auto parsed = urls::parse_uri(urls::string_view(url.data(), url.size()));
  if (!parsed) {
    if (urls::parse_relative_ref(urls::string_view(url.data(), url.size()))) return fail("relative URL without a base");
    return fail("malformed URL");
  }
  const urls::url_view& u = *parsed;
  const bool web = schemes == Schemes::websocket;
  UrlParts parts;
  if (u.scheme_id() == (web ? urls::scheme::wss : urls::scheme::https))
    parts.tls = true;
  else if (u.scheme_id() != (web ? urls::scheme::ws : urls::scheme::http))
    return fail(fmt::format("unsupported scheme \"{}\"", std::string_view(u.scheme())));
  if (!u.has_authority() || u.encoded_host().empty()) return fail("empty host");
  // The address form drops the brackets of an IPv6 literal, as the resolver needs ("::1"), while
  // the host header below keeps them ("[::1]").
  parts.host = u.host_address();
  if (u.host_type() == urls::host_type::name) {
    for (char& c : parts.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (u.has_port() && !u.port().empty()) {
    // port_number() is also 0 for a value that does not fit, so 70000 is refused like 0.
    if (u.port_number() == 0) return fail("invalid port number");
    parts.port = std::to_string(u.port_number());
  } else {
    parts.port = parts.tls ? "443" : "80";
  }
  bool default_port = parts.port == (parts.tls ? "443" : "80");
  parts.host_header = std::string(u.encoded_host());
  if (!default_port) parts.host_header += ":" + parts.port;
  parts.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) parts.target += "?" + std::string(u.encoded_query());
  return parts;
}

namespace {

// Extra roots are added to the system's and do not replace them. Null means that they could not be
// read, which connect_peer reports.
std::shared_ptr<ssl::context> make_tls_context(const std::optional<std::string>& extra_roots) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->set_default_verify_paths();
  ctx->set_verify_mode(ssl::verify_peer);
  ctx->set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  if (extra_roots) {
    beast::error_code ec;
    ctx->add_certificate_authority(asio::buffer(*extra_roots), ec);
    if (ec) return nullptr;
  }
  return ctx;
}

}  // namespace

// The system trust store is loaded once; every connection still gets its own TLS session.
std::shared_ptr<ssl::context> tls_context(const std::optional<std::string>& extra_roots) {
  // Extra roots get a context of their own on each call, so they do not leak into the shared one.
  if (extra_roots) return make_tls_context(extra_roots);
  static const std::shared_ptr<ssl::context> shared = make_tls_context(std::nullopt);
  return shared;
}

// An aborted operation counts as expired too, since a timer that closes the socket can surface
// that way.
bool expired(const beast::error_code& ec) {
  return ec == beast::error::timeout || ec == asio::error::operation_aborted;
}

// Whole seconds are shown as such: 5000 ms gives "5 s", 1500 ms stays "1500 ms".
std::string idle_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("nothing received for {} s", limit.count() / 1000);
  return fmt::format("nothing received for {} ms", limit.count());
}

// Only the per-step limit has its own wording; without it an expiry shows the error's plain
// message.
std::string ConnectLimits::describe(const beast::error_code& ec) const {
  if (expired(ec) && each) return idle_text(*each);
  return ec.message();
}

namespace {

// The server name (for names only), the peer's certificate checked against the context's roots
// and for `host`, then the handshake. The failure is said without the URL.
Task<Status> start_tls(TlsStream& stream, const std::string& host, const ConnectLimits& limits) {
  beast::error_code address_ec;
  asio::ip::make_address(host, address_ec);
  // Server name indication is for names only; the certificate check covers both kinds.
  if (address_ec && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
    co_return fail("cannot set the TLS server name");
  // Both settings must be in place before the handshake, because the certificate is verified
  // during it.
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(host));
  auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple);
  if (ec) co_return fail(fmt::format("TLS handshake failed: {}", limits.describe(ec)));
  co_return ok();
}

}  // namespace

// The parts are held by reference and used after several awaits, so the caller must keep them
// alive until the task ends.
Task<Result<PeerStream>> connect_peer(const UrlParts& parts, ConnectOptions options) {
  const ConnectLimits& limits = options.limits;
  auto frame = [&options](std::string_view reason) { return options.frame ? options.frame(reason) : std::string(reason); };
  tcp::resolver resolver(options.executor);
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(parts.host, parts.port, use_tuple);
  if (resolve_ec) co_return fail(frame(fmt::format("dns error: {}", resolve_ec.message())));
  // The check sees the very addresses that are connected to below, with no second lookup in
  // between. Its error is returned without the frame.
  if (options.check_addresses) CO_CHECK(options.check_addresses(endpoints));

  beast::tcp_stream tcp_stream(options.executor);
  if (limits.whole) tcp_stream.expires_after(*limits.whole);
  if (limits.each) tcp_stream.expires_after(*limits.each);
  auto [connect_ec, endpoint] = co_await tcp_stream.async_connect(endpoints, use_tuple);
  if (connect_ec) co_return fail(frame(limits.describe(connect_ec)));
  if (options.no_delay) tcp_stream.socket().set_option(tcp::no_delay(true));
  if (!parts.tls) co_return PeerStream{nullptr, std::move(tcp_stream)};

  auto context = tls_context(options.extra_roots);
  if (!context) co_return fail(frame(kUnreadableRoots));
  PeerStream peer{context, std::variant<beast::tcp_stream, TlsStream>(std::in_place_type<TlsStream>, std::move(tcp_stream), *context)};
  auto& tls_stream = std::get<TlsStream>(peer.stream);
  // Gives the handshake a full step of its own. Without a per-step limit, the deadline set for the
  // whole before connecting keeps running.
  if (limits.each) beast::get_lowest_layer(tls_stream).expires_after(*limits.each);
  auto started = co_await start_tls(tls_stream, parts.host, limits);
  if (!started) co_return fail(frame(started.error()));
  co_return std::move(peer);
}

}  // namespace dorv::net
