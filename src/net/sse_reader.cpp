#include "net/sse_reader.hpp"

#include "core/utf8.hpp"

namespace dorv::net {
namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kEndMark = "[DONE]";

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point at the front of valid UTF-8 text, and its length.
std::pair<char32_t, std::size_t> first_char(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  if (c < 0xe0) return {char32_t(c & 0x1f) << 6 | (b(1) & 0x3f), 2};
  if (c < 0xf0) return {char32_t(c & 0x0f) << 12 | char32_t(b(1) & 0x3f) << 6 | (b(2) & 0x3f), 3};
  return {char32_t(c & 0x07) << 18 | char32_t(b(1) & 0x3f) << 12 | char32_t(b(2) & 0x3f) << 6 | (b(3) & 0x3f), 4};
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    auto [c, n] = first_char(text);
    if (!is_space(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    auto [c, n] = first_char(text.substr(start));
    if (!is_space(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool SseLineReader::handle_line(std::string_view raw, const OnPayload& on_payload) {
  std::string repaired;
  if (!utf8::is_valid(raw)) {
    repaired = utf8::to_valid_lossy(raw);
    raw = repaired;
  }
  std::string_view line = trim_unicode_space(raw);
  if (line.size() < kDataPrefix.size() || !line.starts_with(kDataPrefix)) return false;
  std::string_view payload = line.substr(kDataPrefix.size());
  if (payload == kEndMark) return true;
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
