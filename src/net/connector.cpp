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
  parts.host = u.host_address();
  if (u.host_type() == urls::host_type::name) {
    for (char& c : parts.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (u.has_port() && !u.port().empty()) {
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
  if (extra_roots) return make_tls_context(extra_roots);
  static const std::shared_ptr<ssl::context> shared = make_tls_context(std::nullopt);
  return shared;
}

Task<Status> start_tls(TlsStream& stream, const std::string& host,
                       std::function<std::string(const beast::error_code&)> describe) {
  beast::error_code address_ec;
  asio::ip::make_address(host, address_ec);
  // Server name indication is for names only; the certificate check covers both kinds.
  if (address_ec && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
    co_return fail("cannot set the TLS server name");
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(host));
  auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple);
  if (ec) co_return fail(fmt::format("TLS handshake failed: {}", describe(ec)));
  co_return ok();
}

}  // namespace dorv::net
