#pragma once
// The .docx reader without the result type, so that fuzzers built with other tool chains can
// take it alone. Callers in the program use extract_docx_text (store/docx.hpp).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dorv::store {

// word/document.xml may unpack to at most this many bytes unless the caller says otherwise.
inline constexpr std::uint64_t kMaxDocumentXmlBytes = 128ull << 20;

inline constexpr const char* kDocxMissingDocument =
    "This .docx file is missing word/document.xml — is it a real Word document?";

struct DocxText {
  std::string text;   // raw, not yet trimmed
  std::string error;  // empty on success
};

// The entry is inflated on a thread of its own while the text is read behind it. `scan_piece`, when
// not zero, makes that reading take the inflated bytes exactly that many at a time, so that tests
// can put a boundary anywhere; the outcome never depends on it.
DocxText read_docx_text(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes, std::size_t scan_piece = 0);

}  // namespace dorv::store
