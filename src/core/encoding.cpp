/*
 * Converts bytes to and from two text forms in fixed groups: four bytes to five Z85 characters,
 * three bytes to four base64 characters. The decoders use reverse tables built at compile time
 * from the very alphabets the encoders index, so both directions stay in step. Bad lengths and
 * characters come back as a failed Result, without the part already decoded.
 */
#include "core/encoding.hpp"

#include <array>

namespace dorv {
namespace {

constexpr char kZ85[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entry c holds the digit of character c, or -1 when c is outside the alphabet. N counts the
// terminating NUL, so the loop stops before it and NUL stays invalid.
template <std::size_t N>
constexpr std::array<int, 256> reverse_table(const char (&alphabet)[N]) {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i + 1 < N; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr auto kZ85Rev = reverse_table(kZ85);
constexpr auto kB64Rev = reverse_table(kB64);

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return fail("z85 input length must be a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // First byte is most significant: bytes 0, 0, 0, 86 give value 86, digits 0 0 0 1 1 and the
    // text "00011".
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char block[5];
    // Division yields the last digit first, hence the backward fill.
    for (int j = 4; j >= 0; --j) {
      block[j] = kZ85[value % 85];
      value /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return fail("z85 text length must be a multiple of 5");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4,437,053,124, more than 32 bits hold; the wider type lets the
    // range check see the excess.
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      int digit = kZ85Rev[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return fail("invalid z85 character");
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xffffffffULL) return fail("z85 block out of range");
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One leftover byte gives two characters and "==", two give three and "=". For 0x4D, v is
  // 0x4D0000, the digits are 19 and 16, and the text is "TQ==".
  if (i < bytes.size()) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += (i + 1 < bytes.size()) ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return fail("invalid base64 length");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = kB64Rev[static_cast<unsigned char>(c)];
    if (v < 0) return fail("invalid base64 character");
    // Bits already output shift out of the top harmlessly; only the low `bits` bits still count.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

}  // namespace dorv
