/*
 * Serves scripted HTTP replies on a loopback port, in plain text or over TLS. The accept thread
 * gives each connection its own thread in serve, where serve_http reads a request, answer records
 * it and picks a route, and serve_http writes the resulting Reply as one body, as pieces under a
 * fixed length or as chunks. Two locks split the state: mutex_ covers routes and recorded
 * requests, while the one in Impl covers sockets, connection threads and the stop flag. Shutdown
 * relies on socket shutdown to wake blocked threads before joining them.
 */
#include "peers/web_service.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <list>
#include <sys/socket.h>

namespace dorv::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Header names compare without regard to case. The casts matter because tolower is undefined for
// negative char values.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Sends each piece as one HTTP chunk and returns false once a write fails, so a streaming script
// can stop early. It borrows the socket and must not outlive it.
template <class Stream>
class ChunkWriter final : public StreamWriter {
 public:
  explicit ChunkWriter(Stream& socket) : socket_(socket) {}
  bool write(std::string_view piece) override {
    if (piece.empty()) return true;  // an empty chunk would end the body
    beast::error_code ec;
    asio::write(socket_, http::make_chunk(asio::buffer(piece.data(), piece.size())), ec);
    return !ec;
  }

 private:
  Stream& socket_;
};

// Reads until the client closes its side (or the socket is shut down), sending nothing.
template <class Stream>
void wait_until_client_leaves(Stream& stream) {
  // What arrives is discarded. The read blocks until an error such as end of stream, which is also
  // how the destructor's shutdown frees this thread.
  char byte;
  beast::error_code ec;
  while (!ec) stream.read_some(asio::buffer(&byte, 1), ec);
}

Reply unauthorized() {
  return Reply::json_reply(401, {{"code", "UNAUTHORIZED"}, {"message", "Invalid session"}});
}

// Compares the full header value, so the scheme's spelling counts too; a request without the
// header yields an empty optional and never matches.
bool authorized(const ReceivedRequest& r) {
  return r.header("authorization") == std::string("Bearer ") + WebServiceStandIn::kGoodToken;
}

}  // namespace

// Returns the first match when a header is repeated; header_count reveals the duplicates.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

std::size_t ReceivedRequest::header_count(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& [n, v] : headers) count += iequals(n, name);
  return count;
}

// With exceptions turned off, a malformed or empty body gives a discarded value and does not
// throw.
json ReceivedRequest::json_body() const { return json::parse(body, nullptr, false); }

Reply Reply::json_reply(unsigned status, const json& body) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = body.dump();
  return r;
}

// The decision is JSON inside a JSON string: `inner` is dumped to text and placed under "content",
// so a client has to parse twice.
Reply Reply::classification(const std::string& decision, const std::string& inferred_question) {
  json inner = {{"decision", decision}, {"inferredQuestion", inferred_question}, {"reason", "stand-in"}};
  return json_reply(200, {{"content", inner.dump()}});
}

Reply Reply::text(unsigned status, std::string body) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

// Each payload becomes one event ended by a blank line, and one piece, which makes serve_http send
// it in a chunk of its own. An empty list leaves no pieces and goes out as an ordinary empty body.
Reply Reply::sse(const std::vector<std::string>& payloads) {
  Reply r;
  r.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  for (const auto& p : payloads) r.pieces.push_back("data: " + p + "\n\n");
  return r;
}

// Usage travels in an extra event with an empty `choices` array, after the text and before the end
// mark. Two deltas with usage make four events, the last being "[DONE]".
Reply Reply::openai_chat(const std::vector<std::string>& deltas, const std::optional<json>& usage) {
  std::vector<std::string> payloads;
  for (const auto& d : deltas)
    payloads.push_back(json{{"choices", json::array({{{"index", 0}, {"delta", {{"content", d}}}}})}}.dump());
  if (usage) payloads.push_back(json{{"choices", json::array()}, {"usage", *usage}}.dump());
  payloads.push_back("[DONE]");
  return sse(payloads);
}

Reply Reply::claude_chat(const std::vector<std::string>& deltas, const std::optional<json>& usage) {
  std::vector<std::string> payloads;
  for (const auto& d : deltas) payloads.push_back(json{{"type", "text_delta"}, {"text", d}}.dump());
  if (usage) payloads.push_back(json{{"type", "usage"}, {"usage", *usage}}.dump());
  payloads.push_back("[DONE]");
  return sse(payloads);
}

Reply Reply::silence() {
  Reply r;
  r.silent = true;
  return r;
}

// Members are destroyed in reverse order, so `io` comes first to outlive the acceptor and sockets
// built on it.
struct WebServiceStandIn::Impl {
  asio::io_context io;
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor{io};
  std::thread accept_thread;
  std::mutex mutex;
  bool stopping = false;
  std::list<std::shared_ptr<tcp::socket>> sockets;
  std::list<std::thread> connections;
};

WebServiceStandIn::WebServiceStandIn(std::optional<TlsIdentity> tls) : impl_(std::make_unique<Impl>()) {
  // Fills the routes without taking mutex_, which works because no server thread exists yet.
  install_defaults();
  if (tls) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(tls->certificate_chain_file);
    impl_->tls->use_private_key_file(tls->private_key_file, asio::ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Binding to port 0 lets the system choose a free port, which is known only after the bind.
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(impl_->io);
      beast::error_code ec;
      impl_->acceptor.accept(*socket, ec);
      // The stop flag is checked under the lock that guards the socket list. A connection accepted
      // during shutdown therefore gets no thread, since the destructor has already gone through
      // the list and would not wake it.
      std::lock_guard lock(impl_->mutex);
      if (impl_->stopping) return;
      if (ec) continue;
      impl_->sockets.push_back(socket);
      // The thread shares ownership of the socket. Finished threads stay in the list until the
      // destructor joins them.
      impl_->connections.emplace_back([this, socket] { serve(socket); });
    }
  });
}

WebServiceStandIn::~WebServiceStandIn() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Wakes the blocked accept; closing alone does not on Linux.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    // Fails the blocking reads and writes of open connections. serve closes and removes a socket
    // under this same lock, so every handle in the list is still open here.
    for (auto& s : impl_->sockets) ::shutdown(s->native_handle(), SHUT_RDWR);
  }
  // Joins happen without the lock because serve takes it on its way out. The accept thread goes
  // first: once it has ended, `connections` can no longer grow during the loop. A route still
  // running is waited for.
  impl_->accept_thread.join();
  for (auto& t : impl_->connections) t.join();
}

std::string WebServiceStandIn::base_url() const {
  // A TLS client checks the certificate against the URL's host, hence a name there. The listener
  // is IPv4, so localhost has to reach 127.0.0.1.
  return (impl_->tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

// Replaces an earlier route for the same method and path. The path must match exactly and carry no
// query string; a request already being answered keeps the route it picked.
void WebServiceStandIn::route(const std::string& method, const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(route);
}

void WebServiceStandIn::route(const std::string& method, const std::string& path, Reply reply) {
  route(method, path, [reply = std::move(reply)](const ReceivedRequest&) { return reply; });
}

std::vector<ReceivedRequest> WebServiceStandIn::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<ReceivedRequest> WebServiceStandIn::received(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReceivedRequest> out;
  for (const auto& r : received_)
    if (r.path == path) out.push_back(r);
  return out;
}

// Counts every recorded request for the path, including those from before the call, unless
// clear_received removed them. Requests are recorded before they are answered, so the client may
// still be waiting for its reply when this returns true.
bool WebServiceStandIn::wait_for(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& r : received_) n += r.path == path;
    return n >= count;
  });
}

void WebServiceStandIn::clear_received() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

Reply WebServiceStandIn::answer(const ReceivedRequest& request) {
  // The route is copied under the lock and run after it is released, so a handler may block or
  // call received() without stalling other connections or deadlocking.
  Route route;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(request);
    arrived_.notify_all();
    auto it = routes_.find({request.method, request.path});
    if (it != routes_.end()) route = it->second;
  }
  // An empty function means no route matched. The request has been recorded all the same.
  if (!route) return Reply::json_reply(404, {{"code", "NOT_FOUND"}, {"message", "No such path"}});
  return route(request);
}

void WebServiceStandIn::install_defaults() {
  // Wraps a route so that a request without the good token gets the 401 reply and the inner route
  // does not run.
  auto authed = [](Route inner) {
    return [inner = std::move(inner)](const ReceivedRequest& r) { return authorized(r) ? inner(r) : unauthorized(); };
  };
  auto fixed = [](Reply reply) { return [reply = std::move(reply)](const ReceivedRequest&) { return reply; }; };
  json usage = {{"prompt_tokens", 7}, {"completion_tokens", 5}, {"total_tokens", 12}};
  routes_[{"POST", "/api/ai/openai/stream"}] = authed(fixed(Reply::openai_chat({"Hello", ", ", "world"}, usage)));
  routes_[{"POST", "/api/ai/openai/vision"}] = authed(fixed(Reply::openai_chat({"I see", " a screen"}, usage)));
  routes_[{"POST", "/api/ai/claude/stream"}] =
      authed(fixed(Reply::claude_chat({"Bonjour", " !"}, json{{"input_tokens", 10}, {"output_tokens", 5}})));
  routes_[{"POST", "/api/usage/finalize"}] = authed(fixed(Reply::json_reply(200, {{"ok", true}})));
  routes_[{"POST", "/api/ai/openai/realtime-session/usage"}] = authed(fixed(Reply::json_reply(200, {{"ok", true}})));
  routes_[{"POST", "/api/ai/openai/realtime-session"}] = authed(fixed(Reply::json_reply(
      200, {{"client_secret", {{"value", "ek_test"}, {"expires_at", 4102444800}}}, {"reservationId", "res-1"}})));
  routes_[{"POST", "/api/ai/openai/question-detection"}] =
      authed(fixed(Reply::classification("ignore", "")));
  routes_[{"GET", "/api/auth/get-session"}] = authed(fixed(Reply::json_reply(
      200, {{"session", {{"id", "s-1"}}}, {"user", {{"id", "u-1"}, {"email", "user@example.com"}}}})));
  // These two hand out the token that the other routes demand, so they answer without one.
  routes_[{"POST", "/api/auth/electron/exchange"}] = fixed(Reply::json_reply(200, {{"token", kGoodToken}}));
  routes_[{"POST", "/api/auth/electron/refresh"}] = fixed(Reply::json_reply(200, {{"token", kGoodToken}}));
}

// The pointer must hold a tcp::socket, as the accept thread passes it, because the cast back is
// unchecked.
void WebServiceStandIn::serve(std::shared_ptr<void> opaque) {
  auto socket = std::static_pointer_cast<tcp::socket>(opaque);
  if (impl_->tls) {
    // The TLS stream borrows the socket, which stays in the shared list where the destructor can
    // shut it down. A failed handshake skips HTTP and falls through to the cleanup below.
    asio::ssl::stream<tcp::socket&> tls_stream(*socket, *impl_->tls);
    beast::error_code ec;
    tls_stream.handshake(asio::ssl::stream_base::server, ec);
    if (!ec) serve_http(tls_stream);
  } else {
    serve_http(*socket);
  }
  std::lock_guard lock(impl_->mutex);
  beast::error_code ignored;
  socket->shutdown(tcp::socket::shutdown_both, ignored);
  socket->close(ignored);
  impl_->sockets.remove(socket);
}

template <class Stream>
void WebServiceStandIn::serve_http(Stream& stream) {
  // Lives across requests, since a read may take in the first bytes of the next one on the same
  // connection.
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> wire;
    beast::error_code ec;
    http::read(stream, buffer, wire, ec);
    if (ec) break;

    ReceivedRequest request;
    request.method = std::string(wire.method_string());
    request.target = std::string(wire.target());
    // With no '?' find returns npos and the whole target is kept; "/a?b=1" gives "/a".
    request.path = request.target.substr(0, request.target.find('?'));
    for (const auto& field : wire) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = wire.body();
    Reply reply = answer(request);
    if (reply.silent) {
      wait_until_client_leaves(stream);
      break;
    }

    // Without pieces or a stream function the reply is a single body, and the connection may be
    // reused afterwards.
    if (reply.pieces.empty() && !reply.stream) {
      http::response<http::string_body> out{static_cast<http::status>(reply.status), 11};
      for (const auto& [n, v] : reply.headers) out.insert(n, v);
      out.body() = reply.body;
      out.keep_alive(wire.keep_alive());
      // Derives Content-Length from the body, so it has to follow the body assignment.
      out.prepare_payload();
      http::write(stream, out, ec);
      if (ec || !wire.keep_alive()) break;
      // Here the response is complete, and `cut` just ends a connection the client expected to
      // keep.
      if (reply.cut) break;
      continue;
    }

    http::response<http::empty_body> head{static_cast<http::status>(reply.status), 11};
    for (const auto& [n, v] : reply.headers) head.insert(n, v);
    // The announced length is independent of the bytes sent: 10 announced with 4 bytes of pieces
    // leaves the client with a truncated body when the connection closes.
    if (reply.content_length && !reply.stream) {
      head.content_length(*reply.content_length);
      head.keep_alive(false);
      http::response_serializer<http::empty_body> serializer{head};
      http::write_header(stream, serializer, ec);
      for (std::size_t i = 0; i < reply.pieces.size() && !ec; ++i) {
        // The delay falls between pieces, not before the first: three pieces at 100 ms take about
        // 200 ms.
        if (i > 0 && reply.piece_delay.count() > 0) std::this_thread::sleep_for(reply.piece_delay);
        asio::write(stream, asio::buffer(reply.pieces[i]), ec);
      }
      break;
    }
    head.chunked(true);
    head.keep_alive(false);
    http::response_serializer<http::empty_body> serializer{head};
    // Writes the header alone; the body follows by hand as chunks.
    http::write_header(stream, serializer, ec);
    if (ec) break;
    ChunkWriter<Stream> writer(stream);
    bool alive = true;
    for (std::size_t i = 0; i < reply.pieces.size() && alive; ++i) {
      if (i > 0 && reply.piece_delay.count() > 0) std::this_thread::sleep_for(reply.piece_delay);
      alive = writer.write(reply.pieces[i]);
    }
    // The stream function runs after the fixed pieces, and is skipped if one of them could not be
    // sent.
    if (alive && reply.stream) reply.stream(writer);
    // The closing chunk is withheld, so the client sees an unfinished body until it leaves.
    if (alive && reply.hold_open) {
      wait_until_client_leaves(stream);
      break;
    }
    // The last chunk marks a complete body; `cut` omits it, so the connection closes in the middle
    // of the response.
    if (alive && !reply.cut) asio::write(stream, http::make_chunk_last(), ec);
    break;
  }
}

}  // namespace dorv::testing
