#pragma once
// A document the user picked (a path on disk) reduced to what the résumé store keeps: its name,
// its plain text and, for a PDF, a picture of the first page.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "store/extract_limits.hpp"
#include "store/pdf_engine.hpp"

namespace dorv::host {
class App;
}

namespace dorv::store {

struct ExtractedDocument {
  std::string file_name;
  std::string content;  // trimmed, never empty
  std::optional<std::vector<std::uint8_t>> thumbnail;  // PNG, PDFs only
  std::int64_t updated_at = 0;  // Unix ms
};

inline constexpr const char* kNoTextFound =
    "Couldn't find any text in that file — it may be a scanned image without a text layer.";
inline constexpr const char* kPdfEngineMissing = "Couldn't load the PDF engine.";

// Uses the application's PdfEngineSlot service, or the process's own slot when none is registered.
Result<ExtractedDocument> extract_document(host::App& app, std::string_view path);
Result<ExtractedDocument> extract_document(std::string_view path, PdfEngineSlot& engine,
                                           const ExtractLimits& limits = {});

struct PdfContent {
  std::string text;  // raw: one line feed per page with a text layer
  std::optional<std::vector<std::uint8_t>> thumbnail;
};
Result<PdfContent> extract_pdf(std::span<const std::uint8_t> bytes, PdfEngineSlot& engine,
                               const ExtractLimits& limits = {});

// The last component of the path when it is a plain name (invalid UTF-8 replaced), else "document".
std::string document_file_name(std::string_view path);
// The lower-cased extension of that component; empty when it has none.
std::string document_extension(std::string_view path);
// Without leading and trailing Unicode White_Space.
std::string trim_white_space(std::string_view text);

}  // namespace dorv::store
