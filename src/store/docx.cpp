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
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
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

using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// The archive opened and read up to word/document.xml; the error text, or empty.
std::string open_document(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes, ArchivePtr& zip,
                          archive_entry*& entry) {
  zip.reset(archive_read_new());
  if (!zip) return "i/o error: out of memory";
  archive* a = zip.get();
  archive_read_support_format_zip_seekable(a);
  archive_read_support_filter_none(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return zip_error_text(a);

  for (bool first = true;; first = false) {
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) return kDocxMissingDocument;
    // The central directory is read with the first header: a failure there is the archive's.
    if (r < ARCHIVE_WARN) return first ? zip_error_text(a) : kDocxMissingDocument;
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    if (name && std::strcmp(name, kDocumentEntry) == 0) break;
  }
  if (archive_entry_is_encrypted(entry)) return kDocxMissingDocument;
  if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > max_xml_bytes)
    return too_large_text(max_xml_bytes);
  return {};
}

enum class Inflated { kWhole, kDamaged, kTooLarge, kRefused };

// The entry's bytes handed to `take` block by block, as they are inflated. kRefused: `take`
// answered false.
template <class Take>
Inflated inflate_entry(archive* a, std::uint64_t max_xml_bytes, Take take) {
  std::uint64_t total = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return Inflated::kWhole;
    // A checksum mismatch comes as a warning; it is a damaged entry all the same.
    if (r != ARCHIVE_OK) return Inflated::kDamaged;
    if (size == 0) continue;  // it may come without a pointer
    total += size;
    if (total > max_xml_bytes) return Inflated::kTooLarge;
    if (!take(static_cast<const char*>(block), size)) return Inflated::kRefused;
  }
}

std::string inflate_error_text(archive* a, Inflated outcome, std::uint64_t max_xml_bytes) {
  return outcome == Inflated::kTooLarge ? too_large_text(max_xml_bytes) : archive_message(a);
}

// word/document.xml of the archive, inflated whole into `xml`; the error text, or empty.
std::string inflate_document(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes, std::string& xml) {
  ArchivePtr zip;
  archive_entry* entry = nullptr;
  if (auto error = open_document(bytes, max_xml_bytes, zip, entry); !error.empty()) return error;

  // The entry is read whole before its XML is looked at, so that a damaged entry or invalid
  // UTF-8 is reported before a fault in the XML.
  if (archive_entry_size_is_set(entry)) xml.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
  Utf8Stream utf8;
  const Inflated outcome = inflate_entry(zip.get(), max_xml_bytes, [&](const char* block, std::size_t size) {
    if (utf8.feed(reinterpret_cast<const unsigned char*>(block), size)) xml.append(block, size);
    return true;
  });
  if (outcome != Inflated::kWhole) return inflate_error_text(zip.get(), outcome, max_xml_bytes);
  if (!utf8.complete()) return "word/document.xml is not valid UTF-8 text";
  return {};
}

// How far the inflating thread has got, for the reading that follows it.
class Handoff {
 public:
  void publish(std::size_t ready) {
    std::lock_guard lock(mutex_);
    ready_ = ready;
    changed_.notify_one();
  }
  void finish(bool whole) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    whole_ = whole;
    changed_.notify_one();
  }

  struct State {
    std::size_t ready;
    bool ended, whole;
  };
  // Once `want` bytes are ready or no more will come.
  State wait(std::size_t want) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || ready_ >= want; });
    return {ready_, ended_, whole_};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t ready_ = 0;
  bool ended_ = false, whole_ = false;
};

enum class Overlapped { kText, kError, kUnsure, kLonger };

// The entry inflated into `buffer` (its stated size, `capacity`) on a thread of its own while
// this one checks the UTF-8 and reads the text behind it. kText: the text's length in `size`.
// kError: the inflate's error text in `error`; like the reading on one thread, a damaged entry
// wins over anything the text would say. kUnsure: the full reader must decide. kLonger: the
// entry holds more than its stated size.
Overlapped read_overlapped(archive* a, char* buffer, std::size_t capacity, std::uint64_t max_xml_bytes,
                           std::size_t piece, std::size_t& size, std::string& error) {
  Handoff handoff;
  Inflated outcome = Inflated::kWhole;
  Utf8Stream utf8;
  FastDocumentText text(buffer);
  bool unsure = false;
  {
    std::jthread inflating([&] {
      std::size_t total = 0;
      outcome = inflate_entry(a, max_xml_bytes, [&](const char* block, std::size_t n) {
        if (n > capacity - total) return false;
        std::memcpy(buffer + total, block, n);
        total += n;
        handoff.publish(total);
        return true;
      });
      handoff.finish(outcome == Inflated::kWhole);
    });

    std::size_t checked = 0, want = piece ? piece : 1;
    for (;;) {
      const auto state = handoff.wait(want);
      if (state.ended && !state.whole) break;
      const std::size_t end = piece ? std::min(state.ready, want) : state.ready;
      const bool last = state.ended && end == state.ready;
      if (!utf8.feed(reinterpret_cast<const unsigned char*>(buffer + checked), end - checked) ||
          (last && !utf8.complete())) {
        unsure = true;  // the full reader's inflate has the error text
        break;
      }
      checked = end;
      const auto step = text.advance(end, last);
      if (step == FastDocumentText::Step::kGaveUp) unsure = true;
      if (step != FastDocumentText::Step::kMore) break;
      want = piece ? std::max(text.wanted(), end + piece) : text.wanted();
    }
  }
  if (outcome == Inflated::kRefused) return Overlapped::kLonger;
  if (outcome != Inflated::kWhole) {
    error = inflate_error_text(a, outcome, max_xml_bytes);
    return Overlapped::kError;
  }
  if (unsure) return Overlapped::kUnsure;
  size = text.text_size();
  return Overlapped::kText;
}

// The full XML reader on a fresh inflate.
DocxText read_with_xml_reader(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes) {
  std::string xml;
  if (auto error = inflate_document(bytes, max_xml_bytes, xml); !error.empty()) return {{}, std::move(error)};
  DocumentText text;
  text.feed(xml.data(), xml.size());
  return text.finish();
}

}  // namespace

DocxText read_docx_text(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes, std::size_t scan_piece) {
  ArchivePtr zip;
  archive_entry* entry = nullptr;
  if (auto error = open_document(bytes, max_xml_bytes, zip, entry); !error.empty()) return {{}, std::move(error)};

  if (archive_entry_size_is_set(entry)) {
    auto outcome = Overlapped::kUnsure;
    std::string error;
    std::exception_ptr thrown;
    std::string text;
    // The text is written over the inflated bytes in the string that is returned.
    text.resize_and_overwrite(static_cast<std::size_t>(archive_entry_size(entry)), [&](char* buffer, std::size_t n) {
      std::size_t size = 0;
      try {
        outcome = read_overlapped(zip.get(), buffer, n, max_xml_bytes, scan_piece, size, error);
      } catch (...) {
        thrown = std::current_exception();
      }
      return outcome == Overlapped::kText && !thrown ? size : 0;
    });
    if (thrown) std::rethrow_exception(thrown);
    switch (outcome) {
      case Overlapped::kText: return {std::move(text), {}};
      case Overlapped::kError: return {{}, std::move(error)};
      case Overlapped::kUnsure: return read_with_xml_reader(bytes, max_xml_bytes);
      case Overlapped::kLonger: break;  // read again, in a buffer that grows
    }
  }

  std::string xml;
  if (auto error = inflate_document(bytes, max_xml_bytes, xml); !error.empty()) return {{}, std::move(error)};
  FastDocumentText text(xml.data());
  if (text.advance(xml.size(), true) == FastDocumentText::Step::kDone) {
    xml.resize(text.text_size());
    return {std::move(xml), {}};
  }
  return read_with_xml_reader(bytes, max_xml_bytes);
}

}  // namespace dorv::store
