#include "store/docx_text.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/handle.hpp"
#include "store/docx_fast_reader.hpp"
#include "store/size_text.hpp"

namespace dorv::store {
namespace {

using docx_detail::FastDocumentText;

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

using ArchivePtr = Handle<archive, archive_read_free>;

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
