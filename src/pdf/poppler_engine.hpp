#pragma once
// The PDF engine on poppler, in this process. The program itself loads it from its module
// (pdf/module_loader.hpp) so that poppler is not loaded at every start; tests and benchmarks link it.
#include <memory>

#include "store/pdf_engine.hpp"

namespace dorv::store {

Result<std::shared_ptr<PdfEngine>> load_poppler_engine();

}  // namespace dorv::store
