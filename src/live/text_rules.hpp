#pragma once
// Word-level text rules shared by transcript cleaning and question detection. Words are the pieces
// between runs of Unicode white space; lengths are UTF-8 bytes unless a name says characters.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::live {

std::vector<std::string_view> split_words(std::string_view text);
std::size_t word_count(std::string_view text);
// The words joined by one space, so also trimmed.
std::string collapse_whitespace(std::string_view text);
// Lower case, every character that is neither alphabetic nor numeric turned into a space, collapsed.
std::string normalize_words(std::string_view text);
// Unicode lower case of the whole text.
std::string to_lower(std::string_view text);
// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view text);
// Unicode scalar values.
std::size_t char_count(std::string_view text);
// The first `count` characters.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace dorv::live
