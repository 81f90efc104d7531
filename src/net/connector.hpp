#pragma once
// The one way out to a peer, for the HTTP client and the realtime WebSocket: URL parts, the TLS
// client context, and the TLS start with the server name and the host-name check. It includes
// Beast, so only the sources that open connections include it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace dorv::net {

namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

inline constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Which pair of schemes a URL may have: the first of each pair runs over TLS.
enum class Schemes { http, websocket };

// The parts of an absolute URL with one of the schemes and a host, or why it is not one (the
// reason does not name the URL: each caller frames it).
Result<UrlParts> split_url(std::string_view url, Schemes schemes);

// The TLS client context: the system's trust store, plus `extra_roots` (PEM) when given; null
// when those cannot be read. Without extra roots every caller shares one context.
std::shared_ptr<ssl::context> tls_context(const std::optional<std::string>& extra_roots);
inline constexpr std::string_view kUnreadableRoots = "the extra root certificates cannot be read";

// Starts TLS on a connected stream: the server name (for names only), the peer's certificate
// checked against the context's roots and for `host`, then the handshake. The failure is said
// without the URL; `describe` words the handshake's error.
Task<Status> start_tls(TlsStream& stream, const std::string& host,
                       std::function<std::string(const beast::error_code&)> describe);

}  // namespace dorv::net
