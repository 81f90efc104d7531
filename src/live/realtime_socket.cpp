/*
 * Opens the realtime WebSocket and runs one reader and one writer on it. connect_realtime checks
 * the URL and the secret, connects on a new strand and lets upgrade do the handshake; the returned
 * link carries no messages until start is called. start puts both loops on the stream's strand,
 * and each holds a shared pointer that keeps the link alive. The writer drains the outgoing queue,
 * while the reader passes text frames to handle_server_text and finally calls
 * end_realtime_session.
 */
#include "live/realtime_socket.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/utf8.hpp"
#include "net/connector.hpp"

namespace dorv::live {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using net::tcp;
using net::TlsStream;
using net::use_tuple;

namespace {

// The parts of the session's URL: wss, or ws (which the caller allows to a loopback host only).
Result<net::UrlParts> parse_target(const std::string& url) {
  auto parts = net::split_url(url, net::Schemes::websocket);
  if (!parts) return fail(fmt::format("invalid realtime URL ({}): {}", url, parts.error()));
  return parts;
}

websocket::stream_base::timeout session_limits(const RealtimeEndpoint& endpoint) {
  websocket::stream_base::timeout limits{};
  // Beast applies the handshake limit to the closing handshake too: after our close frame the
  // server gets this long to answer before the socket is dropped.
  limits.handshake_timeout = endpoint.close_wait;
  limits.idle_timeout = endpoint.idle_limit;
  // Beast pings a quiet peer before the idle limit runs out, so a server with nothing to say stays
  // connected while one that no longer answers is dropped.
  limits.keep_alive_pings = true;
  return limits;
}

// Serves plain and TLS streams with the same code. It must be owned by a shared_ptr, because start
// calls shared_from_this.
template <class Stream>
class Link final : public RealtimeLink, public std::enable_shared_from_this<Link<Stream>> {
 public:
  template <class... Args>
  explicit Link(std::shared_ptr<ssl::context> context, Args&&... args)
      : context_(std::move(context)), ws_(std::forward<Args>(args)...) {}

  websocket::stream<Stream>& ws() { return ws_; }

  // Call it once per link: a Beast stream allows one read and one write at a time, and a second
  // pair of loops would overlap them.
  void start(LiveHost& host, OutgoingReceiver receiver, ReaderSession session) override {
    auto self = this->shared_from_this();
    auto strand = ws_.get_executor();
    // Reader and writer share the stream, so both run on its strand.
    host.spawn(on_strand(strand, writer(self, std::move(receiver))));
    // ReaderSession holds references to the host and the state, so both must outlive this loop.
    host.spawn(on_strand(strand, reader(self, std::move(session))));
  }

  // Runs once neither a loop nor the caller holds the link. Errors are ignored because the reader
  // may have closed the socket already.
  ~Link() override {
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  static Task<void> on_strand(asio::any_io_executor strand, Task<void> task) {
    // Moves the task to the strand whatever executor the host spawned it on, and waits there for
    // its end.
    co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
  }

  static Task<void> writer(std::shared_ptr<Link> self, OutgoingReceiver receiver) {
    auto& ws = self->ws_;
    // Each write is awaited before the next message is taken, so frames keep the queue's order and
    // message->text stays alive during its write. An empty receive or a failed write ends the
    // loop.
    while (auto message = co_await receiver.receive()) {
      beast::error_code ec;
      if (message->kind == OutgoingMessage::Kind::close) {
        std::tie(ec) = co_await ws.async_close(websocket::close_reason{}, use_tuple);
      } else {
        ws.text(true);
        std::size_t n = 0;
        std::tie(ec, n) = co_await ws.async_write(asio::buffer(message->text), use_tuple);
      }
      if (ec) break;
    }
  }

  static Task<void> reader(std::shared_ptr<Link> self, ReaderSession session) {
    auto& ws = self->ws_;
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws.async_read(buffer, use_tuple);
      if (ec) break;
      if (ws.got_text()) {
        auto data = buffer.cdata();
        // The view points into buffer and is valid until the consume below; handle_server_text
        // must not keep it.
        handle_server_text(session, std::string_view(static_cast<const char*>(data.data()), data.size()));
      }
      // async_read appends to the buffer, so binary messages are discarded here too; otherwise
      // they would run into the next text frame.
      buffer.consume(buffer.size());
    }
    beast::error_code ignored;
    // Closing the socket makes a write still pending in the writer fail, which ends that loop.
    beast::get_lowest_layer(ws).socket().close(ignored);
    end_realtime_session(session);
  }

  std::shared_ptr<ssl::context> context_;  // outlives the stream that uses it
  websocket::stream<Stream> ws_;
};

// One address outside loopback rejects the whole list, since the connection might use it. An empty
// list is rejected too.
bool all_loopback(const tcp::resolver::results_type& endpoints) {
  for (const auto& e : endpoints)
    if (!e.endpoint().address().is_loopback()) return false;
  return !endpoints.empty();
}

template <class LinkType>
Task<Result<std::shared_ptr<RealtimeLink>>> upgrade(std::shared_ptr<LinkType> link, const net::UrlParts& target,
                                                    const RealtimeEndpoint& endpoint, const std::string& secret) {
  auto& ws = link->ws();
  std::string authorization = "Bearer " + secret;
  // The stream stores the decorator, so it captures its own copy of the header value.
  ws.set_option(websocket::stream_base::decorator(
      [authorization](websocket::request_type& request) { request.set(beast::http::field::authorization, authorization); }));
  auto [ec] = co_await ws.async_handshake(target.host_header, target.target, use_tuple);
  if (ec) co_return fail(fmt::format("WebSocket handshake failed: {}", ec.message()));
  // Set after the handshake, so these limits govern the open session and not its opening.
  ws.set_option(session_limits(endpoint));
  // A message above 16 MiB fails the read, which ends the session.
  ws.read_message_max(16 * 1024 * 1024);
  co_return std::shared_ptr<RealtimeLink>(std::move(link));
}

}  // namespace

std::string realtime_origin() {
  const char* value = std::getenv(kRealtimeUrlVariable);
  // An unset, empty or non-UTF-8 variable falls back to the built-in origin.
  std::string origin = (value && *value && utf8::is_valid(value)) ? std::string(value) : std::string(kRealtimeOrigin);
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

std::string realtime_url(const std::string& origin) {
  std::string base = origin;
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/v1/realtime?model=" + kRealtimeModel;
}

// Rejects control characters except tab, line breaks among them, so the value cannot start another
// header line. The unsigned type lets bytes from 0x80 up pass.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

Task<Result<std::shared_ptr<RealtimeLink>>> connect_realtime(RealtimeEndpoint endpoint, std::string client_secret) {
  const std::string url = realtime_url(endpoint.origin);
  CO_TRY(auto target, parse_target(url));
  if (!valid_header_value(client_secret)) co_return fail("failed to parse header value");

  net::ConnectOptions options;
  // The stream is created on this strand, and start later takes it from the stream for both loops.
  options.executor = asio::make_strand(co_await asio::this_coro::executor);
  // No limit of its own: the opening is bounded by its caller.
  options.extra_roots = endpoint.extra_root_certificates;
  options.no_delay = true;
  // Checks the resolved addresses rather than the host name, so a name that resolves elsewhere is
  // refused for plain ws. The references to target here and url below stay valid because this
  // coroutine awaits connect_peer.
  options.check_addresses = [&target](const tcp::resolver::results_type& addresses) -> Status {
    if (!target.tls && !all_loopback(addresses))
      return fail(fmt::format("plain ws is only allowed to a loopback host, not {}", target.host));
    return ok();
  };
  options.frame = [&url](std::string_view reason) { return fmt::format("error connecting to {}: {}", url, reason); };
  CO_TRY(auto peer, co_await net::connect_peer(target, std::move(options)));
  if (auto* plain = std::get_if<beast::tcp_stream>(&peer.stream)) {
    // A plain stream has no TLS context to keep alive, hence the null pointer.
    auto link = std::make_shared<Link<beast::tcp_stream>>(nullptr, std::move(*plain));
    co_return co_await upgrade(std::move(link), target, endpoint, client_secret);
  }
  auto link = std::make_shared<Link<TlsStream>>(peer.context, std::move(std::get<TlsStream>(peer.stream)));
  co_return co_await upgrade(std::move(link), target, endpoint, client_secret);
}

}  // namespace dorv::live
