#pragma once
// The .docx reader's fast path: word/document.xml's text read in one pass, in place, with no XML
// parser; it gives up on anything it is not sure of and the full reader (docx.cpp) decides.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace dorv::store::docx_detail {

// Names in ASCII only; the rest is left to the full reader.
inline constexpr bool ascii_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
inline constexpr auto kNameStart = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = ascii_name_start(c);
  return t;
}();
inline constexpr auto kNameChar = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = ascii_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  return t;
}();

// The common case read in one pass over the inflated bytes, no parser: elements, attributes,
// comments, the XML declaration, the predefined entities and character references. The text is
// written over the bytes already read (it is never longer than they are), so no second buffer
// is made. Anything it is not sure of (a document type, CDATA, processing instructions, a
// carriage return, a name outside ASCII, any fault) makes it give up, and the full XML reader
// reads the entry again: that reader alone decides on faults, so their texts are its own.
//
// The bytes may come in pieces while the entry is still being inflated. A tag, comment or
// reference cut short by the end of a piece is read again from its start once there is more;
// character data goes out as it comes, since nothing later changes it.
class FastDocumentText {
 public:
  enum class Step { kMore, kDone, kGaveUp };

  // Reads `data` in place: the bytes read are overwritten with the text.
  explicit FastDocumentText(char* data) : data_(data), p_(data), end_(data), out_(data), item_(data) {}

  // Reads on up to data + available, which is the whole entry when `last`. kMore: it goes on once
  // wanted() bytes are there.
  Step advance(std::size_t available, bool last) {
    end_ = data_ + available;
    last_ = last;
    if (!declaration_read_) {
      item_ = p_;
      if (!last_ && available < 5) return more();
      if (starts_with("<?xml") && !declaration()) return last_ ? Step::kGaveUp : more();
      declaration_read_ = true;
    }
    while (p_ < end_) {
      item_ = p_;
      bool fine;
      if (*p_ != '<') {
        fine = character_data();
      } else {
        const char next = p_ + 1 < end_ ? p_[1] : 0;
        if (next == '/')
          fine = end_tag();
        else if (next == '!')
          fine = starts_with("<!--") && comment();
        else
          fine = start_tag();
      }
      if (!fine) return last_ ? Step::kGaveUp : more();
    }
    item_ = p_;
    if (!last_) return more();
    if (!root_seen_ || !open_.empty()) return Step::kGaveUp;
    return Step::kDone;
  }

  std::size_t wanted() const { return wanted_; }
  // After kDone: the text's length from data.
  std::size_t text_size() const { return std::size_t(out_ - data_); }

 private:
  // Back to the start of what was cut short. The longer it already is, the more is waited for,
  // so that a long comment or value is not read again for every piece that adds to it.
  Step more() {
    p_ = item_;
    const std::size_t seen = std::size_t(end_ - item_);
    wanted_ = std::size_t(item_ - data_) + std::max(2 * seen, seen + 1);
    return Step::kMore;
  }

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  static bool is_name_start(char c) { return kNameStart[static_cast<unsigned char>(c)]; }
  static bool is_name_char(char c) { return kNameChar[static_cast<unsigned char>(c)]; }

  bool starts_with(std::string_view s) const {
    return std::size_t(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }
  void skip_space() {
    while (p_ < end_ && is_space(*p_)) ++p_;
  }
  std::string_view name() {
    const char* start = p_;
    if (p_ >= end_ || !is_name_start(*p_)) return {};
    while (p_ < end_ && is_name_char(*p_)) ++p_;
    return {start, std::size_t(p_ - start)};
  }

  // <?xml version="1.x" encoding="..." standalone="yes|no"?>, the parts in that order.
  bool declaration() {
    p_ += 5;
    static constexpr std::string_view kParts[] = {"version", "encoding", "standalone"};
    std::size_t next = 0;
    for (;;) {
      const char* before = p_;
      skip_space();
      if (starts_with("?>")) {
        p_ += 2;
        return next > 0;
      }
      if (p_ == before) return false;
      const std::string_view key = name();
      while (next < std::size(kParts) && kParts[next] != key) {
        if (next == 0) return false;  // the version comes first
        ++next;
      }
      if (next == std::size(kParts)) return false;
      const char* close = attribute_value_end();
      if (!close) return false;
      const std::string_view value(p_, std::size_t(close - p_));
      p_ = close + 1;
      if (next == 0 && !(value.size() > 2 && value.starts_with("1.") &&
                         std::all_of(value.begin() + 2, value.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return false;
      if (next == 1 && !(value.size() > 0 && is_name_start(value[0]) && value[0] != ':' && value[0] != '_' &&
                         std::all_of(value.begin(), value.end(), [](char c) { return is_name_char(c) && c != ':'; })))
        return false;
      if (next == 2 && value != "yes" && value != "no") return false;
      ++next;
    }
  }

  // After an attribute's name: `=` with white space around it and a quoted value. Leaves the
  // position at the value's first byte and answers its closing quote, or null.
  const char* attribute_value_end() {
    skip_space();
    if (p_ >= end_ || *p_++ != '=') return nullptr;
    skip_space();
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return nullptr;
    const char quote = *p_++;
    return static_cast<const char*>(std::memchr(p_, quote, std::size_t(end_ - p_)));
  }

  bool comment() {
    p_ += 4;
    const char* dashes = static_cast<const char*>(memmem(p_, std::size_t(end_ - p_), "--", 2));
    if (!dashes || dashes + 2 >= end_ || dashes[2] != '>') return false;  // "--" only as the end
    p_ = dashes + 3;
    return true;
  }

  bool end_tag() {
    p_ += 2;
    const std::string_view n = name();
    if (n.empty() || open_.empty() || open_.back() != n.size() ||
        std::memcmp(names_.data() + names_.size() - n.size(), n.data(), n.size()) != 0)
      return false;
    skip_space();
    if (p_ >= end_ || *p_++ != '>') return false;
    names_.resize(names_.size() - open_.back());
    open_.pop_back();
    if (n == "w:p") *out_++ = '\n';
    return true;
  }

  bool start_tag() {
    ++p_;
    const std::string_view n = name();
    if (n.empty() || (root_seen_ && open_.empty())) return false;  // one root element only
    attributes_.clear();
    for (;;) {
      const char* before = p_;
      skip_space();
      if (p_ >= end_) return false;
      if (*p_ == '>' || *p_ == '/') break;
      if (p_ == before) return false;  // attributes are set apart by white space
      const std::string_view key = name();
      if (key.empty()) return false;
      for (auto seen : attributes_)
        if (seen == key) return false;
      attributes_.push_back(key);
      const char* close = attribute_value_end();
      if (!close) return false;
      for (const char* q = p_; q < close; ++q) {
        if (*q == '<' || *q == '\r' || (static_cast<unsigned char>(*q) < 0x20 && !is_space(*q))) return false;
        if (*q == '&') {
          const char* after = reference(q, close, nullptr);
          if (!after) return false;
          q = after - 1;
        }
      }
      p_ = close + 1;
    }
    if (*p_ == '/') {
      if (p_ + 1 >= end_ || p_[1] != '>') return false;
      p_ += 2;  // an empty element: neither a start nor a paragraph end for the text
      root_seen_ = true;
      return true;
    }
    ++p_;
    root_seen_ = true;
    // Copied: the text overwrites the input behind the reader.
    names_.append(n);
    open_.push_back(n.size());
    return true;
  }

  // Text up to the next tag. Outside the root element only white space may stand.
  bool character_data() {
    for (;;) {
      const char* run = p_;
      p_ = plain_run_end(p_, end_);
      if (open_.empty()) {
        for (const char* q = run; q < p_; ++q)
          if (!is_space(*q)) return false;
      } else {
        if (out_ != run) std::memmove(out_, run, std::size_t(p_ - run));
        out_ += p_ - run;
      }
      if (p_ >= end_ || *p_ == '<') return true;
      item_ = p_;
      const unsigned char c = static_cast<unsigned char>(*p_);
      // The next two bytes decide on these, and may not be here yet.
      if ((c == ']' || c == 0xEF) && !last_ && end_ - p_ < 3) return false;
      if (c == '&') {
        if (open_.empty()) return false;
        const char* after = reference(p_, end_, &out_);
        if (!after) return false;
        p_ = after;
      } else if (c == ']') {
        if (starts_with("]]>")) return false;
        if (open_.empty()) return false;
        *out_++ = *p_++;
      } else if (c == 0xEF) {
        // U+FFFE and U+FFFF are not characters of XML.
        if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[1]) == 0xBF && static_cast<unsigned char>(p_[2]) >= 0xBE)
          return false;
        if (open_.empty()) return false;
        *out_++ = *p_++;
      } else {
        return false;  // a control character or a carriage return
      }
    }
  }

  // The reference at `amp`, written at `*out` when given (never longer than the reference); the
  // position after it, or null.
  static const char* reference(const char* amp, const char* limit, char** out) {
    const char* semi = static_cast<const char*>(std::memchr(amp, ';', std::size_t(std::min(limit - amp, std::ptrdiff_t{16}))));
    if (!semi) return nullptr;
    const std::string_view body(amp + 1, std::size_t(semi - amp - 1));
    char named = 0;
    if (body == "lt") named = '<';
    else if (body == "gt") named = '>';
    else if (body == "amp") named = '&';
    else if (body == "apos") named = '\'';
    else if (body == "quot") named = '"';
    if (named) {
      if (out) *(*out)++ = named;
      return semi + 1;
    }
    if (body.size() < 2 || body[0] != '#') return nullptr;
    std::uint32_t code = 0;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 7) return nullptr;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return nullptr;
      code = code * (hex ? 16 : 10) + std::uint32_t(d);
    }
    const bool is_char = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!is_char) return nullptr;
    if (out) append_utf8(out, code);
    return semi + 1;
  }

  static void append_utf8(char** out, std::uint32_t c) {
    char*& o = *out;
    if (c < 0x80) {
      *o++ = char(c);
    } else if (c < 0x800) {
      *o++ = char(0xC0 | (c >> 6));
      *o++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = char(0xE0 | (c >> 12));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    } else {
      *o++ = char(0xF0 | (c >> 18));
      *o++ = char(0x80 | ((c >> 12) & 0x3F));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    }
  }

  // The first byte at or after p that ends a run of plain text, sixteen bytes at a time where
  // the hardware allows.
  static const char* plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), bracket = _mm_set1_epi8(']');
    const __m128i ef = _mm_set1_epi8(char(0xEF)), control = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, ef)));
      const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, control), v);  // bytes up to 0x1F
      const __m128i allowed = _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf));
      hit = _mm_or_si128(hit, _mm_andnot_si128(allowed, low));
      if (const int mask = _mm_movemask_epi8(hit)) return p + std::countr_zero(unsigned(mask));
    }
#endif
    while (p < end && !kSpecial[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  // The bytes that end a run of plain text.
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = c != '\t' && c != '\n';
    t['<'] = t['&'] = t[']'] = t[0xEF] = true;
    return t;
  }();

  char* const data_;
  const char* p_;
  const char* end_;
  char* out_;          // where the text goes on, never ahead of p_
  const char* item_;   // where reading starts again when the bytes run out
  std::size_t wanted_ = 0;
  bool last_ = false;
  bool declaration_read_ = false;
  std::string names_;                // the names of the open elements, one after the other
  std::vector<std::size_t> open_;    // their lengths
  std::vector<std::string_view> attributes_;
  bool root_seen_ = false;
};

}  // namespace dorv::store::docx_detail
