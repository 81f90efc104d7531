#pragma once
#include <cstdint>
#include <string>

namespace dorv::store {

// "100 MB" for whole megabytes, "4096 bytes" otherwise: a size for an error text.
std::string size_text(std::uint64_t bytes);

}  // namespace dorv::store
