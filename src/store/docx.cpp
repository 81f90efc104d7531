#include "store/docx_text.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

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
    for (std::size_t i = 0; i < n && valid_; ++i) step(p[i]);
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

DocxText read_docx_text(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes) {
  auto fail = [](std::string error) { return DocxText{{}, std::move(error)}; };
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

  // The whole entry is read even after the XML failed, so that a damaged entry or invalid UTF-8
  // is reported before a fault in the XML.
  DocumentText text;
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
    if (utf8.feed(static_cast<const unsigned char*>(block), size)) text.feed(static_cast<const char*>(block), size);
  }
  if (!utf8.complete()) return fail("word/document.xml is not valid UTF-8 text");
  return text.finish();
}

}  // namespace dorv::store
