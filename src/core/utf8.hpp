#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dorv::utf8 {

bool is_valid(std::string_view text);
// Length of the valid sequence that starts at text[i] (i < size), 0 when it is invalid there.
std::size_t sequence_length(std::string_view text, std::size_t i);
// Replaces every invalid sequence by U+FFFD.
std::string to_valid_lossy(std::string_view text);
// The first `max_chars` code points of valid UTF-8 text.
std::string_view truncate_chars(std::string_view text, std::size_t max_chars);
std::size_t count_chars(std::string_view text);

}  // namespace dorv::utf8
