#pragma once
// A stand-in for the realtime speech service: a real WebSocket server on 127.0.0.1 (port 0) inside
// the test process. It records the upgrade request and every frame a client sends, answers from
// a script, and misbehaves on demand: drops the link, goes silent (never answers a close or a
// ping), sends garbage and binary frames, refuses or cuts the upgrade.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"

namespace dorv::testing {

class RealtimeConnection {
 public:
  virtual ~RealtimeConnection() = default;
  virtual void send_text(std::string text) = 0;
  void send_event(const json& event) { send_text(event.dump()); }
  virtual void send_binary(std::string bytes) = 0;
  // A close frame of the server's own.
  virtual void close() = 0;
  // The TCP link goes away without a closing handshake.
  virtual void drop() = 0;
  // Stops reading: pings and a client's close frame are never answered.
  virtual void go_silent() = 0;
  virtual std::size_t index() const = 0;
};

struct RealtimeFrame {
  std::size_t connection = 0;
  enum class Kind { text, close } kind = Kind::text;
  std::string text;
  json json_value() const;  // discarded when not JSON
  std::string type() const;  // the JSON `type`, empty otherwise
};

struct RealtimeUpgrade {
  std::string target;
  std::optional<std::string> authorization;
};

class RealtimeServerStandIn {
 public:
  // How the server meets an upgrade request.
  enum class Upgrade { accept, refuse_401, cut };

  RealtimeServerStandIn();
  ~RealtimeServerStandIn();
  RealtimeServerStandIn(const RealtimeServerStandIn&) = delete;
  RealtimeServerStandIn& operator=(const RealtimeServerStandIn&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const;  // "ws://127.0.0.1:{port}"

  void set_upgrade(Upgrade mode);
  // Runs on the server's thread once an upgrade request is recorded, before it is answered (a test
  // holds the client inside its connect there).
  void on_upgrade(std::function<void()> hold);
  // Runs on the server's thread when a client is connected (default: sends "session.created").
  void on_open(std::function<void(RealtimeConnection&)> script);
  // Runs on the server's thread for every text frame a client sends.
  void on_text(std::function<void(RealtimeConnection&, const RealtimeFrame&)> script);

  // The latest connection, for a test that drives it by hand.
  std::shared_ptr<RealtimeConnection> connection(std::size_t index) const;
  std::size_t connection_count() const;

  std::vector<RealtimeUpgrade> upgrades() const;
  std::vector<RealtimeFrame> frames() const;
  std::vector<RealtimeFrame> frames_of_type(const std::string& type) const;
  // Waits until `done` holds over the frames received; false after `timeout`.
  bool wait_until(const std::function<bool(const std::vector<RealtimeFrame>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_type(const std::string& type, std::size_t count = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until a connection has ended on the server's side.
  bool wait_closed(std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 
  // The server thread's view of the settings above.
  Upgrade upgrade_mode() const;
  std::function<void()> upgrade_hold() const;
  std::function<void(RealtimeConnection&)> open_script() const;
  std::function<void(RealtimeConnection&, const RealtimeFrame&)> text_script() const;

  struct Impl;

 private:
  friend struct RealtimeConnectionImpl;
  void record(RealtimeFrame frame);
  void mark_closed(std::size_t index);

  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RealtimeFrame> frames_;
  std::vector<RealtimeUpgrade> upgrades_;
  std::vector<bool> closed_;
};

// The loudest sample of one audio frame a client sent (16-bit little-endian PCM in base64 under
// "audio"), -1 when the frame carries none.
int loudest_sample(const RealtimeFrame& frame);

}  // namespace dorv::testing
