// The program's PDF engine comes from a module in native-bin/ beside it, loaded with poppler and
// its libraries on the first PDF: linked into the program they would be loaded at every start.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "store/pdf_engine.hpp"

namespace dorv::store {

Result<std::shared_ptr<PdfEngine>> load_poppler_engine() {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot locate the PDF engine: " + ec.message());
  auto module = program.parent_path() / "native-bin" / "libdorv_pdf.so";
  // Never closed: the engine stays loaded for the rest of the run.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    return fail(error ? error : "cannot load " + module.string());
  }
  using Entry = void (*)(Result<std::shared_ptr<PdfEngine>>*);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, "dorv_load_pdf_engine"));
  if (!entry) return fail(module.string() + " holds no PDF engine");
  Result<std::shared_ptr<PdfEngine>> engine = fail("the PDF engine did not load");
  entry(&engine);
  return engine;
}

}  // namespace dorv::store
