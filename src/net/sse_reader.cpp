/*
 * Turns the received pieces of an event stream into payload calls. feed gathers an unfinished line
 * in buffer_ and gives handle_line only whole lines, so a character split over two pieces is
 * joined before its UTF-8 is checked.
 */
#include "net/sse_reader.hpp"

#include "core/utf8.hpp"

namespace dorv::net {
namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kEndMark = "[DONE]";

}  // namespace

bool SseLineReader::handle_line(std::string_view raw, const OnPayload& on_payload) {
  std::string repaired;
  if (!utf8::is_valid(raw)) {
    repaired = utf8::to_valid_lossy(raw);
    raw = repaired;
  }
  std::string_view line = utf8::trim(raw);
  // Trimming also takes the last space of a bare "data: ", leaving 5 bytes against a prefix of 6,
  // so an empty payload is not reported.
  if (line.size() < kDataPrefix.size() || !line.starts_with(kDataPrefix)) return false;
  std::string_view payload = line.substr(kDataPrefix.size());
  if (payload == kEndMark) return true;
  // The view holds only during the call; the callee must copy what it keeps.
  on_payload(payload);
  return false;
}

bool SseLineReader::feed(std::string_view piece, const OnPayload& on_payload) {
  if (ended_) return true;
  // Lines that end inside this piece are taken from it directly; only a tail is kept.
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = piece.find('\n', start);
    if (lf == std::string_view::npos) break;
    bool end;
    if (!buffer_.empty()) {
      buffer_.append(piece.substr(start, lf - start));
      end = handle_line(buffer_, on_payload);
      buffer_.clear();
    } else {
      end = handle_line(piece.substr(start, lf - start), on_payload);
    }
    start = lf + 1;
    if (end) {
      ended_ = true;
      buffer_.clear();
      return true;
    }
  }
  buffer_.append(piece.substr(start));
  return false;
}

}  // namespace dorv::net
