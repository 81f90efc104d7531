#pragma once
// The text of a Word (.docx) document: word/document.xml read out of the ZIP archive and reduced to
// its character data, one line feed per paragraph end.
#include "core/result.hpp"
#include "store/docx_text.hpp"

namespace dorv::store {

// The raw text, not yet trimmed, or the error text for the page.
inline Result<std::string> extract_docx_text(std::span<const std::uint8_t> bytes,
                                             std::uint64_t max_xml_bytes = kMaxDocumentXmlBytes) {
  auto out = read_docx_text(bytes, max_xml_bytes);
  if (!out.error.empty()) return fail(std::move(out.error));
  return std::move(out.text);
}

}  // namespace dorv::store
