#pragma once
// The PDF library as document extraction sees it: open from memory, pages, their text, and one
// page drawn into a PNG picture. The real engine is poppler; tests may stand in their own.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace dorv::store {

// Why an engine refused a document. The numbers are those the page's error text names ("password
// error (code 4)"), whichever library reads the PDF.
enum class PdfOpenError { unknown = 1, file = 2, format = 3, password = 4, security = 5, page = 6 };

// Names the code, e.g. "password error (code 4): the document is protected by a password".
std::string describe(PdfOpenError error);

struct PageSize {
  double width = 0;   // points
  double height = 0;  // points
};

class PdfPage {
 public:
  virtual ~PdfPage() = default;
  // The page's text as UTF-8; nullopt when the page has no text layer.
  virtual std::optional<std::string> text() = 0;
  virtual PageSize size() = 0;
  // The page at `scale` (pixels per point) from its top-left corner, on opaque white, into a
  // width × height picture, as 8-bit RGBA PNG bytes.
  virtual Result<std::vector<std::uint8_t>> render_png(int width, int height, double scale) = 0;
};

class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  virtual int page_count() = 0;
  // Null when there is no such page or the engine cannot load it.
  virtual std::unique_ptr<PdfPage> page(int index) = 0;
};

class PdfEngine {
 public:
  virtual ~PdfEngine() = default;
  // No password is ever supplied. `bytes` must outlive the document.
  virtual std::expected<std::unique_ptr<PdfDocument>, PdfOpenError> open(std::span<const std::uint8_t> bytes) = 0;
};

using PdfEngineLoader = std::function<Result<std::shared_ptr<PdfEngine>>()>;

// Holds the engine once the first PDF asked for it. A failed load is logged once and never retried;
// a caller arriving while the load runs waits for its outcome.
class PdfEngineSlot {
 public:
  explicit PdfEngineSlot(PdfEngineLoader loader) : loader_(std::move(loader)) {}

  // Null when the engine could not be loaded (now or earlier).
  std::shared_ptr<PdfEngine> get();

  // Held for the whole of one document's work, so the engine handles one document at a time
  // whichever threads the callers run on.
  std::unique_lock<std::mutex> one_document_at_a_time() { return std::unique_lock(documents_); }

 private:
  PdfEngineLoader loader_;
  std::mutex documents_;
  std::once_flag once_;
  std::shared_ptr<PdfEngine> engine_;
};

// The slot used when the application registers none: it has no engine, so a PDF is refused as
// with an engine that failed to load.
PdfEngineSlot& default_pdf_engine_slot();

}  // namespace dorv::store
