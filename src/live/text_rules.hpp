#pragma once
// Word-level text rules shared by transcript cleaning and question detection. Words are the pieces
// between runs of Unicode white space; lengths are UTF-8 bytes unless a name says characters.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace dorv::live {

// Words, trimming and case come from core's one scanner.
using utf8::split_words;
using utf8::to_lower;
using utf8::trim;

std::size_t word_count(std::string_view text);
// The words joined by one space, so also trimmed.
std::string collapse_whitespace(std::string_view text);
// Lower case, every character that is neither alphabetic nor numeric turned into a space, collapsed.
std::string normalize_words(std::string_view text);
// Unicode scalar values.
std::size_t char_count(std::string_view text);
// The first `count` characters.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace dorv::live
