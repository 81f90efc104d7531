/*
 * Counts, cuts and normalizes text by words and characters, leaving the Unicode work to the utf8
 * helpers.
 */
#include "live/text_rules.hpp"

#include "core/utf8.hpp"

namespace dorv::live {

std::size_t word_count(std::string_view text) { return split_words(text).size(); }

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (auto word : split_words(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// Punctuation becomes a space instead of vanishing, so the words around it stay apart: "L'été,
// 2x!" gives "l été 2x".
std::string normalize_words(std::string_view text) {
  std::string lower = to_lower(text);
  std::string mapped;
  mapped.reserve(lower.size());
  std::size_t i = 0;
  while (i < lower.size()) {
    // Also moves i past the character, which is what advances the loop.
    char32_t c = utf8::next_code_point(lower, i);
    if (utf8::is_alphanumeric(c)) {
      utf8::append_code_point(mapped, c);
    } else {
      mapped.push_back(' ');
    }
  }
  return collapse_whitespace(mapped);
}

std::size_t char_count(std::string_view text) { return utf8::count_chars(text); }

std::string_view first_chars(std::string_view text, std::size_t count) { return utf8::truncate_chars(text, count); }

}  // namespace dorv::live
