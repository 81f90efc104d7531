#pragma once
// A stand-in for the maker's web service: a real HTTP/1.1 server on 127.0.0.1 (port 0) inside the
// test process. Every path of the service has a default answer; a test replaces the answer of any
// method and path, streams server-sent events piece by piece, cuts a stream, and reads back what
// the server received.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace dorv::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The first value of a header (case-insensitive name).
  std::optional<std::string> header(std::string_view name) const;
  // How many times a header was sent.
  std::size_t header_count(std::string_view name) const;
  json json_body() const;  // discarded (null) when the body is not JSON
};

// Handed to a streaming answer: each write goes out at once as one chunk.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // False when the client has gone.
  virtual bool write(std::string_view piece) = 0;
};

struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with Content-Length when there are no pieces and no stream
  // When set, the body is sent chunked: each piece flushed on its own, `piece_delay` apart.
  std::vector<std::string> pieces;
  std::chrono::milliseconds piece_delay{0};
  // A stream of the test's own: called with a writer after the head was sent.
  std::function<void(StreamWriter&)> stream;
  // Drops the connection after the pieces (or the stream), without ending the chunked body.
  bool cut = false;
  // With pieces: the head announces this Content-Length instead of a chunked body and the pieces go
  // out as they are; sending fewer bytes than announced makes a truncated body.
  std::optional<std::uint64_t> content_length;
  // A peer gone quiet: `silent` sends nothing at all after reading the request, `hold_open` stops
  // after the head and the pieces without ending the body. Either keeps the connection open until
  // the client leaves (or the stand-in stops).
  bool silent = false;
  bool hold_open = false;

  static Reply json_reply(unsigned status, const json& body);
  static Reply text(unsigned status, std::string body);
  // The question classifier's answer: its decision as JSON text in `content`.
  static Reply classification(const std::string& decision, const std::string& inferred_question);
  // A server-sent-event answer: each payload becomes "data: {payload}\n\n", one piece each.
  static Reply sse(const std::vector<std::string>& payloads);
  // The same for OpenAI-style chat items: deltas, then a usage item (when given), then "[DONE]".
  static Reply openai_chat(const std::vector<std::string>& deltas, const std::optional<json>& usage);
  // Claude items: text deltas, then a usage item (when given), then "[DONE]".
  static Reply claude_chat(const std::vector<std::string>& deltas, const std::optional<json>& usage);
  static Reply silence();
};

using Route = std::function<Reply(const ReceivedRequest&)>;

// A certificate chain and its key (PEM files) for a stand-in that speaks https.
struct TlsIdentity {
  std::string certificate_chain_file;
  std::string private_key_file;
};

class WebServiceStandIn {
 public:
  // Plain http unless an identity is given.
  explicit WebServiceStandIn(std::optional<TlsIdentity> tls = std::nullopt);
  ~WebServiceStandIn();
  WebServiceStandIn(const WebServiceStandIn&) = delete;
  WebServiceStandIn& operator=(const WebServiceStandIn&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}", or "https://localhost:{port}" with TLS; no trailing slash.
  std::string base_url() const;

  // Replaces the answer of one method and path (the query is not part of the match).
  void route(const std::string& method, const std::string& path, Route route);
  void route(const std::string& method, const std::string& path, Reply reply);

  std::vector<ReceivedRequest> received() const;
  std::vector<ReceivedRequest> received(std::string_view path) const;
  // Waits until at least `count` requests for `path` arrived; false on time-out.
  bool wait_for(std::string_view path, std::size_t count,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  void clear_received();

  // The tokens the default routes accept; others get 401 on the authenticated paths.
  static constexpr const char* kGoodToken = "good-token";

 private:
  struct Impl;
  void serve(std::shared_ptr<void> socket);
  template <class Stream>
  void serve_http(Stream& stream);
  Reply answer(const ReceivedRequest& request);
  void install_defaults();

  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<ReceivedRequest> received_;
};

}  // namespace dorv::testing
