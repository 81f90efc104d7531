// The PDF engine's module: the two names the program looks up in it. Only C types cross: the
// engine goes out as an opaque pointer that the module alone makes and destroys.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "pdf/module_abi.h"
#include "pdf/poppler_engine.hpp"

using EngineHolder = std::shared_ptr<dorv::store::PdfEngine>;

__attribute__((visibility("default"))) void* dorv_pdf_engine_create(char* error, size_t error_size) {
  auto engine = dorv::store::load_poppler_engine();
  if (engine && *engine) return new EngineHolder(std::move(*engine));
  if (error && error_size > 0) {
    std::string reason = engine ? "the PDF engine gave no engine" : engine.error();
    std::size_t n = std::min(reason.size(), error_size - 1);
    std::memcpy(error, reason.data(), n);
    error[n] = '\0';
  }
  return nullptr;
}

__attribute__((visibility("default"))) void* dorv_pdf_engine_get(void* holder) {
  return holder ? static_cast<EngineHolder*>(holder)->get() : nullptr;
}

__attribute__((visibility("default"))) void dorv_pdf_engine_destroy(void* holder) {
  delete static_cast<EngineHolder*>(holder);
}
