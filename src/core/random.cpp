/*
 * Reads random bytes from the kernel and builds UUIDs from them; random_bytes returns a failure as
 * a Result, which uuid_v4 turns into an exception.
 */
#include "core/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "core/os_error.hpp"

namespace dorv {

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked, so the loop continues after the filled part.
  while (filled < count) {
    ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

std::string uuid_v4() {
  auto bytes = random_bytes(16);
  if (!bytes) throw std::runtime_error("entropy source unavailable: " + bytes.error());
  auto& b = *bytes;
  // The high half of byte 6 becomes version 4.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  // The top two bits become the variant 10: 0xff turns into 0xbf.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

}  // namespace dorv
