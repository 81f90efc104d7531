/*
 * Words a byte count without rounding: 1048576 gives "1 MB", 1048577 stays "1048577 bytes".
 */
#include "store/size_text.hpp"

#include <fmt/format.h>

namespace dorv::store {

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mb = 1ull << 20;
  if (bytes >= mb && bytes % mb == 0) return fmt::format("{} MB", bytes / mb);
  return fmt::format("{} bytes", bytes);
}

}  // namespace dorv::store
