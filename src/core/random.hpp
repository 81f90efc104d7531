#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace dorv {

// Bytes from the operating system's entropy source.
Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);

// A UUID version 4 as 36 lowercase characters (8-4-4-4-12). Throws when no entropy can be read:
// nothing sensible can go on without identifiers.
std::string uuid_v4();

}  // namespace dorv
