#pragma once
// The bounds of document extraction, so that a huge file or a ZIP bomb ends in a clear error.
#include <cstdint>
#include <string>

#include "store/docx_text.hpp"
#include "store/size_text.hpp"

namespace dorv::store {

struct ExtractLimits {
  // The file as read from disk.
  std::uint64_t max_file_bytes = 100ull << 20;
  // word/document.xml once unpacked.
  std::uint64_t max_xml_bytes = kMaxDocumentXmlBytes;
  // The text gathered from a PDF's pages.
  std::uint64_t max_text_bytes = 128ull << 20;
};

}  // namespace dorv::store
