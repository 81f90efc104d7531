#pragma once
// Z85 (the ZeroMQ base-85 text form) and standard base64.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace dorv {

// Z85 needs a length that is a multiple of 4 (bytes) or 5 (text).
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Accepts padded and unpadded input; rejects any other character.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace dorv
