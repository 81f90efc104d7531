#pragma once
// The text of a Word (.docx) document: word/document.xml read out of the ZIP archive and reduced to
// its character data, one line feed per paragraph end.
#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace dorv::store {

// word/document.xml may unpack to at most this many bytes unless the caller says otherwise.
inline constexpr std::uint64_t kMaxDocumentXmlBytes = 128ull << 20;

inline constexpr const char* kDocxMissingDocument =
    "This .docx file is missing word/document.xml — is it a real Word document?";

// The raw text, not yet trimmed, or the error text for the page.
Result<std::string> extract_docx_text(std::span<const std::uint8_t> bytes,
                                      std::uint64_t max_xml_bytes = kMaxDocumentXmlBytes);

}  // namespace dorv::store
