#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::utf8 {

bool is_valid(std::string_view text);
// Length of the valid sequence that starts at text[i] (i < size), 0 when it is invalid there.
std::size_t sequence_length(std::string_view text, std::size_t i);
// Replaces every invalid sequence by U+FFFD.
std::string to_valid_lossy(std::string_view text);
// The first `max_chars` code points of valid UTF-8 text.
std::string_view truncate_chars(std::string_view text, std::size_t max_chars);
std::size_t count_chars(std::string_view text);

// The one scanner of code points: the code point at text[i] (i < size), with i moved past it; an
// invalid byte reads as U+FFFD and is passed over alone.
char32_t next_code_point(std::string_view text, std::size_t& i);
void append_code_point(std::string& out, char32_t c);

// Unicode properties and case, from ICU.
bool is_white_space(char32_t c);
// Alphabetic, or a number of any kind.
bool is_alphanumeric(char32_t c);
// Unicode lower case of the whole text, in the root locale.
std::string to_lower(std::string_view text);

// The pieces between runs of Unicode White_Space.
std::vector<std::string_view> split_words(std::string_view text);
// Leading and trailing Unicode White_Space removed.
std::string_view trim(std::string_view text);

}  // namespace dorv::utf8
