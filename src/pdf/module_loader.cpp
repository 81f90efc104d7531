// The program's PDF engine comes from a module in native-bin/ beside it, loaded with poppler and
// its libraries on the first PDF: linked into the program they would be loaded at every start.
#include "pdf/module_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "pdf/module_abi.h"

namespace dorv::pdf {

Result<std::shared_ptr<store::PdfEngine>> load_engine_module() {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot locate the PDF engine: " + ec.message());
  auto module = program.parent_path() / "native-bin" / "libdorv_pdf.so";
  // Never closed: the engine stays loaded for the rest of the run.
  void* library = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    return fail(error ? error : "cannot load " + module.string());
  }
  auto create = reinterpret_cast<dorv_pdf_engine_create_fn>(::dlsym(library, "dorv_pdf_engine_create"));
  auto get = reinterpret_cast<dorv_pdf_engine_get_fn>(::dlsym(library, "dorv_pdf_engine_get"));
  auto destroy = reinterpret_cast<dorv_pdf_engine_destroy_fn>(::dlsym(library, "dorv_pdf_engine_destroy"));
  if (!create || !get || !destroy) return fail(module.string() + " holds no PDF engine");
  char error[512] = {};
  void* handle = create(error, sizeof error);
  if (!handle) return fail(error[0] ? error : "the PDF engine did not load");
  auto* engine = static_cast<store::PdfEngine*>(get(handle));
  if (!engine) {
    destroy(handle);
    return fail("the PDF engine did not load");
  }
  // The module made the engine, so the module destroys it.
  return std::shared_ptr<store::PdfEngine>(engine, [destroy, handle](store::PdfEngine*) { destroy(handle); });
}

}  // namespace dorv::pdf
