#include "store/docx_text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <archive.h>
#include <archive_entry.h>
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "store/size_text.hpp"

namespace dorv::store {
namespace {

constexpr const char* kDocumentEntry = "word/document.xml";
// Expat takes its input length as an int; larger blocks go in pieces.
constexpr std::size_t kParsePiece = 1 << 20;

// UTF-8 checked as it streams past, sequences split across blocks included.
class Utf8Stream {
 public:
  bool feed(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && valid_) {
      // Runs of ASCII eight bytes at a time, between sequences only.
      if (need_ == 0) {
        std::uint64_t word;
        while (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ull) == 0)) i += 8;
        if (i == n) break;
      }
      step(p[i++]);
    }
    return valid_;
  }
  bool complete() const { return valid_ && need_ == 0; }

 private:
  void step(unsigned char c) {
    if (need_ > 0) {
      if (c < lo_ || c > hi_) {
        valid_ = false;
        return;
      }
      --need_;
      lo_ = 0x80;
      hi_ = 0xbf;
      return;
    }
    if (c < 0x80) return;
    lo_ = 0x80;
    hi_ = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      need_ = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      need_ = 2;
      if (c == 0xe0) lo_ = 0xa0;
      if (c == 0xed) hi_ = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      need_ = 3;
      if (c == 0xf0) lo_ = 0x90;
      if (c == 0xf4) hi_ = 0x8f;  // nothing past U+10FFFF
    } else {
      valid_ = false;
    }
  }

  bool valid_ = true;
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xbf;
};

// The character data of the document, a line feed at each closing </w:p>; everything else
// (start tags, empty elements such as <w:tab/> and <w:br/>, CDATA, comments, instructions) adds nothing.
class DocumentText {
 public:
  DocumentText() : parser_(XML_ParserCreate("UTF-8")) {
    if (!parser_) {
      error_ = "out of memory for the XML reader";
      return;
    }
    XML_SetUserData(parser_, this);
    XML_SetCharacterDataHandler(parser_, [](void* self, const XML_Char* s, int len) {
      auto* t = static_cast<DocumentText*>(self);
      if (!t->in_cdata_) t->text_.append(s, static_cast<std::size_t>(len));
    });
    // With a start handler in place expat reports an empty element as a start and an end event of
    // its own, the end with no bytes; without one, the end would carry the whole tag.
    XML_SetStartElementHandler(parser_, [](void*, const XML_Char*, const XML_Char**) {});
    XML_SetEndElementHandler(parser_, [](void* self, const XML_Char* name) {
      auto* t = static_cast<DocumentText*>(self);
      // <w:p/> is an empty element, not a paragraph end.
      if (XML_GetCurrentByteCount(t->parser_) == 0) return;
      if (std::strcmp(name, "w:p") == 0) t->text_.push_back('\n');
    });
    XML_SetCdataSectionHandler(
        parser_, [](void* self) { static_cast<DocumentText*>(self)->in_cdata_ = true; },
        [](void* self) { static_cast<DocumentText*>(self)->in_cdata_ = false; });
    // Only the predefined entities and character references are resolved: a declared entity could
    // expand without bound, so a document type that declares one is refused.
    XML_SetEntityDeclHandler(parser_, [](void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                         const XML_Char*, const XML_Char*, const XML_Char*) {
      static_cast<DocumentText*>(self)->stop("entity declarations are not allowed");
    });
    XML_SetSkippedEntityHandler(parser_, [](void* self, const XML_Char* name, int) {
      static_cast<DocumentText*>(self)->stop(fmt::format("undefined entity &{};", name));
    });
  }
  ~DocumentText() {
    if (parser_) XML_ParserFree(parser_);
  }
  DocumentText(const DocumentText&) = delete;
  DocumentText& operator=(const DocumentText&) = delete;

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void feed(const char* data, std::size_t size) {
    while (!failed() && size > 0) {
      std::size_t piece = std::min(size, kParsePiece);
      parse(data, piece, false);
      data += piece;
      size -= piece;
    }
  }

  DocxText finish() {
    if (!failed()) parse("", 0, true);
    if (failed()) return {{}, error_};
    return {std::move(text_), {}};
  }

 private:
  void parse(const char* data, std::size_t size, bool last) {
    if (XML_Parse(parser_, data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) return;
    auto code = XML_GetErrorCode(parser_);
    std::string reason = code == XML_ERROR_ABORTED && !stop_reason_.empty() ? stop_reason_ : XML_ErrorString(code);
    error_ = fmt::format("XML error in word/document.xml at line {}, column {}: {}", XML_GetCurrentLineNumber(parser_),
                         XML_GetCurrentColumnNumber(parser_) + 1, reason);
  }

  void stop(std::string reason) {
    if (stop_reason_.empty()) stop_reason_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
  }

  XML_Parser parser_;
  std::string text_;
  std::string error_;
  std::string stop_reason_;
  bool in_cdata_ = false;
};

// Names in ASCII only; the rest is left to the full reader.
constexpr bool ascii_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
constexpr auto kNameStart = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = ascii_name_start(c);
  return t;
}();
constexpr auto kNameChar = [] {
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
class FastDocumentText {
 public:
  // Consumes `xml` whatever the outcome.
  explicit FastDocumentText(std::string& xml)
      : xml_(xml), p_(xml.data()), end_(xml.data() + xml.size()), out_(xml.data()) {}

  // The text, or none when the full reader must decide.
  std::optional<std::string> read() {
    if (starts_with("<?xml") && !declaration()) return std::nullopt;
    while (p_ < end_) {
      if (*p_ != '<') {
        if (!character_data()) return std::nullopt;
        continue;
      }
      bool fine;
      const char next = p_ + 1 < end_ ? p_[1] : 0;
      if (next == '/')
        fine = end_tag();
      else if (next == '!')
        fine = starts_with("<!--") && comment();
      else
        fine = start_tag();
      if (!fine) return std::nullopt;
    }
    if (!root_seen_ || !open_.empty()) return std::nullopt;
    xml_.resize(std::size_t(out_ - xml_.data()));
    return std::move(xml_);
  }

 private:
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
    root_seen_ = true;
    if (*p_ == '/') {
      if (p_ + 1 >= end_ || p_[1] != '>') return false;
      p_ += 2;  // an empty element: neither a start nor a paragraph end for the text
      return true;
    }
    ++p_;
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
      const unsigned char c = static_cast<unsigned char>(*p_);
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

  std::string& xml_;
  const char* p_;
  const char* end_;
  char* out_;  // where the text goes on, never ahead of p_
  std::string names_;                // the names of the open elements, one after the other
  std::vector<std::size_t> open_;    // their lengths
  std::vector<std::string_view> attributes_;
  bool root_seen_ = false;
};

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string archive_message(archive* a) {
  const char* message = archive_error_string(a);
  return message && *message ? message : "unknown error";
}

// The archive as a whole could not be read.
std::string zip_error_text(archive* a) {
  std::string message = archive_message(a);
  if (message.find("nsupported") != std::string::npos) return "unsupported Zip archive: " + message;
  int number = archive_errno(a);
  if (number == ENOMEM || number == EIO) return "i/o error: " + message;
  return "invalid Zip archive: " + message;
}

std::string too_large_text(std::uint64_t max_bytes) {
  return fmt::format("word/document.xml unpacks to more than {} — the file is damaged or is not an ordinary Word document.",
                     size_text(max_bytes));
}

}  // namespace

namespace {

// word/document.xml of the archive, inflated whole into `xml`; the error text, or empty.
std::string inflate_document(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes, std::string& xml) {
  auto fail = [](std::string error) { return error; };
  std::unique_ptr<archive, ArchiveFree> zip(archive_read_new());
  if (!zip) return fail("i/o error: out of memory");
  archive* a = zip.get();
  archive_read_support_format_zip_seekable(a);
  archive_read_support_filter_none(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return fail(zip_error_text(a));

  archive_entry* entry = nullptr;
  for (bool first = true;; first = false) {
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) return fail(kDocxMissingDocument);
    // The central directory is read with the first header: a failure there is the archive's.
    if (r < ARCHIVE_WARN) return fail(first ? zip_error_text(a) : kDocxMissingDocument);
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    if (name && std::strcmp(name, kDocumentEntry) == 0) break;
  }
  if (archive_entry_is_encrypted(entry)) return fail(kDocxMissingDocument);
  if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > max_xml_bytes)
    return fail(too_large_text(max_xml_bytes));

  // The entry is read whole before its XML is looked at, so that a damaged entry or invalid
  // UTF-8 is reported before a fault in the XML.
  if (archive_entry_size_is_set(entry)) xml.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
  Utf8Stream utf8;
  std::uint64_t total = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    // A checksum mismatch comes as a warning; it is a damaged entry all the same.
    if (r != ARCHIVE_OK) return fail(archive_message(a));
    total += size;
    if (total > max_xml_bytes) return fail(too_large_text(max_xml_bytes));
    if (utf8.feed(static_cast<const unsigned char*>(block), size)) xml.append(static_cast<const char*>(block), size);
  }
  if (!utf8.complete()) return fail("word/document.xml is not valid UTF-8 text");
  return {};
}

}  // namespace

DocxText read_docx_text(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes) {
  std::string xml;
  if (auto error = inflate_document(bytes, max_xml_bytes, xml); !error.empty()) return {{}, std::move(error)};
  if (auto text = FastDocumentText(xml).read()) return {std::move(*text), {}};
  // The fast reader has written over the entry: the full reader gets it afresh.
  xml = std::string();
  if (auto error = inflate_document(bytes, max_xml_bytes, xml); !error.empty()) return {{}, std::move(error)};
  DocumentText text;
  text.feed(xml.data(), xml.size());
  return text.finish();
}


}  // namespace dorv::store
