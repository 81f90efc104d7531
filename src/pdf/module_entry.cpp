// The PDF engine's module: the one name the program looks up in it.
#include "store/pdf_engine.hpp"

extern "C" __attribute__((visibility("default"))) void dorv_load_pdf_engine(
    dorv::Result<std::shared_ptr<dorv::store::PdfEngine>>* out) {
  *out = dorv::store::load_poppler_engine();
}
