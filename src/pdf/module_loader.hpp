#pragma once
// The program's PDF engine: the module in native-bin/ beside the program, loaded on the first PDF.
#include <memory>

#include "store/pdf_engine.hpp"

namespace dorv::pdf {

// For the application's PdfEngineSlot.
Result<std::shared_ptr<store::PdfEngine>> load_engine_module();

}  // namespace dorv::pdf
