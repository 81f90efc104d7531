#pragma once
// The one way out to a peer, for the HTTP client and the realtime WebSocket: URL parts, the TLS
// client context, and the opening (resolve, connect, TLS with the server name and the host-name
// check) within the caller's time limits. It includes Beast, so only the sources that open
// connections include it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// An expired limit closes the socket. On a run time of several threads the wait it ends may see
// that as a cancelled operation rather than as a time-out; nothing else cancels our waits.
bool expired(const beast::error_code& ec);
// "nothing received for 30 s" (or "... ms" below whole seconds).
std::string idle_text(std::chrono::milliseconds limit);

// The time limits of an opening, as each caller gives them; none by default.
struct ConnectLimits {
  // One limit over the connect, the TLS start and what the caller does next, left running.
  std::optional<std::chrono::milliseconds> whole;
  // Each of the connect and the TLS start on its own; an expiry is named as a stalled peer.
  std::optional<std::chrono::milliseconds> each;
  // The wording of a failed wait.
  std::string describe(const beast::error_code& ec) const;
};

struct ConnectOptions {
  asio::any_io_executor executor;  // the stream's (a strand where several coroutines share it)
  ConnectLimits limits;
  std::optional<std::string> extra_roots;  // PEM, trusted besides the system's store
  bool no_delay = false;
  // Looks at the resolved addresses before connecting; its failure is answered as it is.
  std::function<Status(const tcp::resolver::results_type&)> check_addresses;
  // Frames the reason of a failed resolve, connect or TLS start ("error ... (url): reason").
  std::function<std::string(std::string_view reason)> frame;
};

// A connected stream, TLS already started when the URL asked for it.
struct PeerStream {
  std::shared_ptr<ssl::context> context;  // outlives the stream that uses it; null when plain
  std::variant<beast::tcp_stream, TlsStream> stream;
};

// The one road to a peer: resolve, connect and start TLS for `parts` (a checked URL's).
Task<Result<PeerStream>> connect_peer(const UrlParts& parts, ConnectOptions options);

}  // namespace dorv::net
