/*
 * Words the reasons a PDF could not be opened, and loads the PDF engine on first use for everyone
 * who shares a slot.
 */
#include "store/pdf_engine.hpp"

#include "core/log.hpp"

namespace dorv::store {

std::string describe(PdfOpenError error) {
  switch (error) {
    case PdfOpenError::file: return "file error (code 2): the file could not be read";
    case PdfOpenError::format: return "format error (code 3): the file is not a PDF or is damaged";
    case PdfOpenError::password: return "password error (code 4): the document is protected by a password";
    case PdfOpenError::security: return "security error (code 5): the document uses an unsupported security scheme";
    case PdfOpenError::page: return "page error (code 6): a page could not be read";
    case PdfOpenError::unknown: break;
  }
  return "unknown error (code 1)";
}

std::shared_ptr<PdfEngine> PdfEngineSlot::get() {
  // A failed load returns normally, so the flag counts as done and engine_ stays null for good.
  // call_once also makes the finished load visible to every caller, which is why engine_ is read
  // below without a lock.
  std::call_once(once_, [this] {
    auto loaded = loader_ ? loader_() : fail("no PDF engine is built into this program");
    if (loaded && *loaded) {
      engine_ = std::move(*loaded);
    } else {
      log::error("app_lib::resume", "Failed to load the PDF engine: {}", loaded ? "the loader gave no engine" : loaded.error());
    }
  });
  return engine_;
}

PdfEngineSlot& default_pdf_engine_slot() {
  static PdfEngineSlot slot(nullptr);
  return slot;
}

}  // namespace dorv::store
