#pragma once
// The line reader of server-sent-event answers. Received bytes are cut into lines at each line
// feed, whatever the piece boundaries (a line or a character may span pieces). A line counts when,
// trimmed of Unicode white space, it starts with "data: "; its rest is the payload. The payload
// "[DONE]" ends the stream: what follows it is dropped. Other fields and comments are skipped.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace dorv::net {

class SseLineReader {
 public:
  using OnPayload = std::function<void(std::string_view payload)>;

  // Hands every payload completed by `piece` to `on_payload`, in order. Returns true once the end
  // mark was seen; later pieces are then ignored.
  bool feed(std::string_view piece, const OnPayload& on_payload);
  bool ended() const { return ended_; }
  // Bytes of a line not yet ended (never handled if the body ends here).
  std::size_t pending() const { return buffer_.size(); }

 private:
  // True when the line was the end mark.
  bool handle_line(std::string_view raw, const OnPayload& on_payload);
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace dorv::net
