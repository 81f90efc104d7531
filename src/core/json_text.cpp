#include "core/json_text.hpp"

#include <charconv>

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

}  // namespace

void append_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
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
