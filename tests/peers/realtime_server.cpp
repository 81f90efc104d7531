/*
 * Plays the server side of a realtime WebSocket service on the loopback interface, recording what
 * clients send and answering by script. One background thread runs the io_context; for each TCP
 * connection it starts a coroutine that reads the upgrade request, notes it, and then cuts,
 * refuses or accepts it. An accepted connection runs the open script, then records each text frame
 * and hands it to the text script. Test threads share the settings and records with that thread
 * under one mutex, and a condition variable wakes their waits. Settings should be in place before
 * the client connects.
 */
#include "peers/realtime_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>

#include "core/encoding.hpp"

namespace dorv::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// Errors come back as the first element of a tuple instead of being thrown, so each coroutine can
// handle a broken connection in line.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
}

// With exceptions switched off, text that is not JSON gives a discarded value, which is neither an
// object nor a string.
json RealtimeFrame::json_value() const { return json::parse(text, nullptr, false); }

// Gives an empty string for text that is not JSON, is not an object, or has no string under
// "type".
std::string RealtimeFrame::type() const {
  auto value = json_value();
  if (value.is_object() && value.contains("type") && value["type"].is_string()) return value["type"];
  return {};
}

struct RealtimeServerStandIn::Impl {
  // Declared first and so destroyed last, after the acceptor and the connections that work on it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  Upgrade upgrade = Upgrade::accept;
  std::function<void()> upgrade_hold;
  std::function<void(RealtimeConnection&)> open_script;
  std::function<void(RealtimeConnection&, const RealtimeFrame&)> text_script;
  // The index is the one given to the upgrade, so entries for cut or refused upgrades can be null.
  std::vector<std::shared_ptr<RealtimeConnection>> connections;  // guarded by the server's mutex
};

// Has to be owned by a shared_ptr: each queued operation takes its own reference, which keeps the
// stream alive until that operation has run. The queue and flags need no lock because they are
// touched on the connection's executor, which one thread runs.
struct RealtimeConnectionImpl final : RealtimeConnection, std::enable_shared_from_this<RealtimeConnectionImpl> {
  RealtimeConnectionImpl(RealtimeServerStandIn& server, std::size_t index, websocket::stream<beast::tcp_stream> ws)
      : server(server), number(index), ws(std::move(ws)) {}

  struct Out {
    enum class Kind { text, binary, close } kind;
    std::string data;
  };

  void send_text(std::string text) override { enqueue({Out::Kind::text, std::move(text)}); }
  void send_binary(std::string bytes) override { enqueue({Out::Kind::binary, std::move(bytes)}); }
  // Closing goes through the same queue, so messages sent before it still leave first.
  void close() override { enqueue({Out::Kind::close, {}}); }
  // Breaks the TCP link without a WebSocket close frame, so the client sees a lost connection.
  // Messages still queued are not sent first.
  void drop() override {
    asio::dispatch(ws.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(self->ws).socket().close(ignored);
    });
  }
  void go_silent() override {
    asio::dispatch(ws.get_executor(), [self = shared_from_this()] {
      // If serve is waiting in a read, the cancel below ends it with an error, and this flag tells
      // serve to go on draining the socket rather than finish. If this is called from a script,
      // serve sees the flag before its next read. A write under way is cancelled too, and
      // write_loop then drops its queue.
      self->silent = true;
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws).socket().cancel(ignored);
    });
  }
  std::size_t index() const override { return number; }

  // Can be called from any thread: on the io thread the work is done at once, from elsewhere it is
  // handed over.
  void enqueue(Out out) {
    asio::dispatch(ws.get_executor(), [self = shared_from_this(), out = std::move(out)]() mutable {
      self->outgoing.push_back(std::move(out));
      // Beast allows one write at a time on a stream, so a loop is started only when none is
      // running; otherwise the running one picks the message up.
      if (!self->writing) {
        self->writing = true;
        asio::co_spawn(self->ws.get_executor(), write_loop(self), asio::detached);
      }
    });
  }

  // Takes the pointer by value, so the coroutine's frame keeps the connection alive while it is
  // suspended.
  static asio::awaitable<void> write_loop(std::shared_ptr<RealtimeConnectionImpl> self) {
    while (!self->outgoing.empty()) {
      // Moved into a local because the buffer must stay valid until the write completes, while new
      // messages may be added to the queue.
      auto out = std::move(self->outgoing.front());
      self->outgoing.pop_front();
      beast::error_code ec;
      if (out.kind == Out::Kind::close) {
        std::tie(ec) = co_await self->ws.async_close(websocket::close_code::normal, use_tuple);
      } else {
        // The stream remembers the message type, so it is set for each message; text and binary
        // may alternate.
        self->ws.binary(out.kind == Out::Kind::binary);
        std::size_t n = 0;
        std::tie(ec, n) = co_await self->ws.async_write(asio::buffer(out.data), use_tuple);
      }
      if (ec) {
        // After a failed write or close, the remaining messages have no way out.
        self->outgoing.clear();
        break;
      }
    }
    // Nothing suspends between finding the queue empty and this line, so a new message cannot slip
    // in between and be left without a writer.
    self->writing = false;
  }

  RealtimeServerStandIn& server;
  std::size_t number;
  websocket::stream<beast::tcp_stream> ws;
  std::deque<Out> outgoing;
  bool writing = false;
  bool silent = false;
};

namespace {

// Handles one TCP connection from the upgrade request to its end. The raw pointers stay valid
// because the server's destructor joins the io thread before its members go.
asio::awaitable<void> serve(RealtimeServerStandIn* server, RealtimeServerStandIn::Impl* impl, tcp::socket socket,
                            std::function<std::size_t(RealtimeUpgrade)> note_upgrade,
                            std::function<void(std::shared_ptr<RealtimeConnectionImpl>)> keep,
                            std::function<void(RealtimeFrame)> record, std::function<void(std::size_t)> closed) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  auto [read_ec, n] = co_await http::async_read(stream, buffer, request, use_tuple);
  // A connection that ends before a full request has no index and appears in no record.
  if (read_ec) co_return;
  RealtimeUpgrade upgrade{std::string(request.target()), std::nullopt};
  if (auto it = request.find(http::field::authorization); it != request.end()) upgrade.authorization = std::string(it->value());
  std::size_t index = note_upgrade(upgrade);
  // The hold runs on the io thread and blocks all connections until it returns. The upgrade is
  // already noted by then, so a test can see it, and the mode is read afterwards, so a change made
  // during the hold takes effect.
  if (auto hold = server->upgrade_hold()) hold();
  auto mode = server->upgrade_mode();
  if (mode == RealtimeServerStandIn::Upgrade::cut) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
    // Also marked when the upgrade is turned down, so that wait_closed works for every noted
    // index.
    closed(index);
    co_return;
  }
  if (mode == RealtimeServerStandIn::Upgrade::refuse_401) {
    http::response<http::string_body> refusal{http::status::unauthorized, request.version()};
    refusal.set(http::field::content_type, "application/json");
    refusal.body() = R"({"error":{"message":"Invalid client secret"}})";
    // Fills in Content-Length from the body, so it has to come after the body is set.
    refusal.prepare_payload();
    refusal.keep_alive(false);
    co_await http::async_write(stream, refusal, use_tuple);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    closed(index);
    co_return;
  }
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  // The upgrade request has already been read from the socket, so it is passed in; otherwise the
  // stream would wait for another one.
  auto [accept_ec] = co_await ws.async_accept(request, use_tuple);
  if (accept_ec) {
    closed(index);
    co_return;
  }
  auto connection = std::make_shared<RealtimeConnectionImpl>(*server, index, std::move(ws));
  // Kept before the open script runs, so connection() can find it while the script is at work.
  keep(connection);
  if (auto script = server->open_script()) script(*connection);
  beast::flat_buffer frames;
  while (!connection->silent) {
    auto [ec, size] = co_await connection->ws.async_read(frames, use_tuple);
    if (ec) {
      // A close frame is recorded only when the client ended the WebSocket properly. A dropped
      // link or a cancelled read ends the loop without one.
      if (ec == websocket::error::closed) record({index, RealtimeFrame::Kind::close, {}});
      break;
    }
    // Binary messages are read and discarded without being recorded.
    if (connection->ws.got_text()) {
      RealtimeFrame frame{index, RealtimeFrame::Kind::text, beast::buffers_to_string(frames.cdata())};
      // Recorded first, so the frame is already in the log when the script's answer goes out.
      record(frame);
      if (auto script = server->text_script()) script(*connection, frame);
    }
    // async_read appends to the buffer, so without this the next frame's text would begin with
    // this one's.
    frames.consume(frames.size());
  }
  if (connection->silent) {
    // Bytes still arrive and are dropped unread by the WebSocket layer, so that nothing is ever
    // answered, yet the end of the link is still seen.
    std::array<char, 4096> sink;
    for (;;) {
      auto [ec, size] = co_await beast::get_lowest_layer(connection->ws).socket().async_read_some(asio::buffer(sink), use_tuple);
      if (ec) break;
    }
  }
  closed(index);
}

asio::awaitable<void> accept_loop(RealtimeServerStandIn* server, RealtimeServerStandIn::Impl* impl,
                                  std::function<std::size_t(RealtimeUpgrade)> note_upgrade,
                                  std::function<void(std::shared_ptr<RealtimeConnectionImpl>)> keep,
                                  std::function<void(RealtimeFrame)> record, std::function<void(std::size_t)> closed) {
  for (;;) {
    auto [ec, socket] = co_await impl->acceptor.async_accept(use_tuple);
    // Closing the acceptor in the destructor completes the wait with an error, which ends the
    // loop.
    if (ec) co_return;
    // Each connection gets its own coroutine and copies of the callbacks, so one client waiting
    // for data does not keep another from being accepted.
    asio::co_spawn(impl->io, serve(server, impl, std::move(socket), note_upgrade, keep, record, closed), asio::detached);
  }
}

}  // namespace

RealtimeServerStandIn::RealtimeServerStandIn() : impl_(std::make_unique<Impl>()) {
  // Port 0 lets the system pick a free port, which is read back below once the socket is bound.
  // Servers in parallel tests do not collide.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  // The default greeting; on_open replaces it, and an empty function there turns it off.
  impl_->open_script = [](RealtimeConnection& c) {
    c.send_event({{"type", "session.created"}, {"session", {{"id", "sess_1"}}}});
  };
  auto note_upgrade = [this](RealtimeUpgrade upgrade) {
    std::lock_guard lock(mutex_);
    upgrades_.push_back(std::move(upgrade));
    // Both lists grow together under the lock, so one index fits both. The first upgrade gets 0.
    closed_.push_back(false);
    changed_.notify_all();
    return upgrades_.size() - 1;
  };
  auto keep = [this](std::shared_ptr<RealtimeConnectionImpl> c) {
    std::lock_guard lock(mutex_);
    // Grows when needed and does not shrink. If upgrade 0 was refused and upgrade 1 accepted, the
    // size becomes 2 and slot 0 stays null.
    impl_->connections.resize(std::max(impl_->connections.size(), c->index() + 1));
    impl_->connections[c->index()] = std::move(c);
    changed_.notify_all();
  };
  auto record = [this](RealtimeFrame frame) { this->record(std::move(frame)); };
  auto closed = [this](std::size_t index) { mark_closed(index); };
  asio::co_spawn(impl_->io, accept_loop(this, impl_.get(), note_upgrade, keep, record, closed), asio::detached);
  // Started last, when the accept loop is already queued, because run() returns as soon as it has
  // no work.
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

RealtimeServerStandIn::~RealtimeServerStandIn() {
  // The sockets are closed on the thread that uses them. This task has to wait its turn, so a hold
  // or script that does not return would block the join below.
  asio::post(impl_->io, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    for (auto& c : impl_->connections)
      if (c) {
        auto* conn = static_cast<RealtimeConnectionImpl*>(c.get());
        beast::get_lowest_layer(conn->ws).socket().close(ignored);
      }
    impl_->io.stop();
  });
  impl_->thread.join();
  // Cleared after the join, when no coroutine can be running on the connections any more.
  impl_->connections.clear();
}

std::string RealtimeServerStandIn::origin() const { return "ws://127.0.0.1:" + std::to_string(port_); }

RealtimeServerStandIn::Upgrade RealtimeServerStandIn::upgrade_mode() const {
  std::lock_guard lock(mutex_);
  return impl_->upgrade;
}
// Returns a copy, so the script runs without the lock and may itself call methods of the server
// that take it.
std::function<void(RealtimeConnection&)> RealtimeServerStandIn::open_script() const {
  std::lock_guard lock(mutex_);
  return impl_->open_script;
}
std::function<void(RealtimeConnection&, const RealtimeFrame&)> RealtimeServerStandIn::text_script() const {
  std::lock_guard lock(mutex_);
  return impl_->text_script;
}

void RealtimeServerStandIn::set_upgrade(Upgrade mode) {
  std::lock_guard lock(mutex_);
  impl_->upgrade = mode;
}

std::function<void()> RealtimeServerStandIn::upgrade_hold() const {
  std::lock_guard lock(mutex_);
  return impl_->upgrade_hold;
}

void RealtimeServerStandIn::on_upgrade(std::function<void()> hold) {
  std::lock_guard lock(mutex_);
  impl_->upgrade_hold = std::move(hold);
}

void RealtimeServerStandIn::on_open(std::function<void(RealtimeConnection&)> script) {
  std::lock_guard lock(mutex_);
  impl_->open_script = std::move(script);
}

void RealtimeServerStandIn::on_text(std::function<void(RealtimeConnection&, const RealtimeFrame&)> script) {
  std::lock_guard lock(mutex_);
  impl_->text_script = std::move(script);
}

// Waits up to ten seconds for the upgrade to be accepted. For one that was cut or refused, the
// full wait passes and the result is null.
std::shared_ptr<RealtimeConnection> RealtimeServerStandIn::connection(std::size_t index) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(10),
                    [&] { return index < impl_->connections.size() && impl_->connections[index]; });
  return index < impl_->connections.size() ? impl_->connections[index] : nullptr;
}

// Counts upgrade requests, including those that were then cut or refused.
std::size_t RealtimeServerStandIn::connection_count() const {
  std::lock_guard lock(mutex_);
  return upgrades_.size();
}

std::vector<RealtimeUpgrade> RealtimeServerStandIn::upgrades() const {
  std::lock_guard lock(mutex_);
  return upgrades_;
}

std::vector<RealtimeFrame> RealtimeServerStandIn::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<RealtimeFrame> RealtimeServerStandIn::frames_of_type(const std::string& type) const {
  std::vector<RealtimeFrame> out;
  // Works on the copy that frames() returns, so the JSON is parsed without holding up the io
  // thread.
  for (auto& f : frames())
    if (f.type() == type) out.push_back(f);
  return out;
}

// The predicate runs with the mutex held, so it should judge by its argument and not call frames()
// or similar. It is tried at once, again on each change and a last time at the timeout.
bool RealtimeServerStandIn::wait_until(const std::function<bool(const std::vector<RealtimeFrame>&)>& done,
                                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(frames_); });
}

bool RealtimeServerStandIn::wait_for_type(const std::string& type, std::size_t count,
                                          std::chrono::milliseconds timeout) const {
  return wait_until(
      [&](const std::vector<RealtimeFrame>& frames) {
        std::size_t n = 0;
        for (auto& f : frames)
          if (f.type() == type) ++n;
        // At least count, so extra frames of the type do not make the wait fail.
        return n >= count;
      },
      timeout);
}

bool RealtimeServerStandIn::wait_closed(std::size_t index, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // An index that has not been handed out yet counts as open, so a test may start waiting before
  // the client connects.
  return changed_.wait_for(lock, timeout, [&] { return index < closed_.size() && closed_[index]; });
}

void RealtimeServerStandIn::record(RealtimeFrame frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back(std::move(frame));
  changed_.notify_all();
}

void RealtimeServerStandIn::mark_closed(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (index < closed_.size()) closed_[index] = true;
  changed_.notify_all();
}

int loudest_sample(const RealtimeFrame& frame) {
  json event = frame.json_value();
  // Minus one means there is no readable audio, which keeps it apart from 0 for silence or empty
  // audio.
  if (!event.contains("audio") || !event["audio"].is_string()) return -1;
  auto bytes = base64_decode(event["audio"].get<std::string>());
  if (!bytes) return -1;
  int loudest = 0;
  // Steps through whole 16-bit samples; an odd byte at the end is ignored.
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
    // Samples are little-endian: the bytes 0x34 0x12 give 0x1234, or 4660. The bytes 0x00 0x80
    // give -32768, whose magnitude does not fit in 16 bits, so it is taken as an int below.
    auto sample = static_cast<std::int16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
    loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
  }
  return loudest;
}

}  // namespace dorv::testing
