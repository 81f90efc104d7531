#pragma once
// The session's WebSocket: wss with the peer's certificate and host name checked (plain ws only
// to a loopback host), one writer draining the outgoing queue and one reader feeding the server
// events to the protocol. Beast stays inside realtime_socket.cpp.
#include <memory>
#include <string>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "live/live_host.hpp"
#include "live/outgoing_queue.hpp"
#include "live/realtime_protocol.hpp"

namespace dorv::live {

// An open connection; dropping it closes the socket without a close frame.
class RealtimeLink {
 public:
  virtual ~RealtimeLink() = default;
  // Starts the writer and the reader; the link then lives as long as they do.
  virtual void start(LiveHost& host, OutgoingReceiver receiver, ReaderSession session) = 0;
};

// The URL of the session: the origin followed by "/v1/realtime?model=...".
std::string realtime_url(const std::string& origin);
// A header value may hold no control character but tab, and no DEL.
bool valid_header_value(std::string_view value);

// Resolves, connects, checks the peer and upgrades with the client secret.
Task<Result<std::shared_ptr<RealtimeLink>>> connect_realtime(RealtimeEndpoint endpoint, std::string client_secret);

}  // namespace dorv::live
