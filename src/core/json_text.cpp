#include "core/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace dorv::json_text {
namespace {

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      out.append(code, sizeof code);
    }
  }
}

// Whether any of the eight bytes needs a look of its own: a control character, a quote, a
// backslash or a byte of a multi-byte sequence. Word-wide tests, exact for the whole word.
bool needs_care(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
  auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & high; };
  std::uint64_t below_space = (w - ones * 0x20) & ~w & high;
  return ((w & high) | below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) != 0;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (!needs_care(word)) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
    } else if (c >= 0x80) {
      std::size_t n = utf8::sequence_length(text, i);
      if (n == 0) {
        // Rare: the serialiser's own replacement rules, so the text stays what dump_json writes.
        out.resize(start);
        out += dump_json(ordered_json(std::string(text)));
        return;
      }
      i += n;
    } else {
      out.append(text, run, i - run);
      append_escape(out, c);
      run = ++i;
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

void append_integer(std::string& out, std::int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace dorv::json_text
