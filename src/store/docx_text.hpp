#pragma once
// The .docx reader without the result type, so that fuzzers built with other tool chains can
// take it alone. Callers in the program use extract_docx_text (store/docx.hpp).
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

DocxText read_docx_text(std::span<const std::uint8_t> bytes, std::uint64_t max_xml_bytes);

}  // namespace dorv::store
