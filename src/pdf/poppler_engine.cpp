// The PDF engine on poppler-glib, drawing with cairo.
#include <cairo.h>
#include <poppler.h>

#include <cstring>

#include "core/glib_handle.hpp"
#include "pdf/poppler_engine.hpp"

namespace dorv::store {
namespace {

using CairoSurfacePtr = Handle<cairo_surface_t, cairo_surface_destroy>;
using CairoPtr = Handle<cairo_t, cairo_destroy>;

// A GError code has meaning only within its domain, so the domain is compared first; an error of
// another library gives unknown, as does a missing one.
PdfOpenError open_error_code(const GError* error) {
  if (!error || error->domain != POPPLER_ERROR) return PdfOpenError::unknown;
  switch (error->code) {
    case POPPLER_ERROR_ENCRYPTED: return PdfOpenError::password;
    case POPPLER_ERROR_OPEN_FILE: return PdfOpenError::file;
    case POPPLER_ERROR_INVALID:
    case POPPLER_ERROR_BAD_CATALOG:
    case POPPLER_ERROR_DAMAGED: return PdfOpenError::format;
    default: return PdfOpenError::unknown;
  }
}

// cairo hands the PNG over in parts, so each call appends; closure is the vector of render_png.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

class PopplerPdfPage final : public PdfPage {
 public:
  explicit PopplerPdfPage(GObjectPtr<PopplerPage> page) : page_(std::move(page)) {}

  // Null gives nullopt, while an empty text stays an empty string.
  std::optional<std::string> text() override {
    GCharPtr text(poppler_page_get_text(page_.get()));
    if (!text) return std::nullopt;
    return std::string(text.get());
  }

  PageSize size() override {
    PageSize size;
    poppler_page_get_size(page_.get(), &size.width, &size.height);
    return size;
  }

  // Width and height are pixels and scale is pixels per point, and the caller must make them
  // agree: a page of 612 by 792 points at scale 2 needs 1224 by 1584. A smaller surface cuts the
  // page off.
  Result<std::vector<std::uint8_t>> render_png(int width, int height, double scale) override {
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    // cairo answers a failed creation, such as one with a negative size, with a surface in an
    // error state and not with null.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      return fail(cairo_status_to_string(cairo_surface_status(surface.get())));
    {
      // The block ends the drawing context before the surface is flushed and read.
      CairoPtr cr(cairo_create(surface.get()));
      // A new ARGB32 surface is transparent; without this fill the paper would be too.
      cairo_set_source_rgb(cr.get(), 1, 1, 1);
      cairo_paint(cr.get());
      cairo_scale(cr.get(), scale, scale);
      // Annotations and form fields are drawn with the page.
      poppler_page_render(page_.get(), cr.get());
      // cairo keeps the first error and ignores later drawing calls, so one check covers the whole
      // drawing.
      if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(cairo_status(cr.get())));
    }
    cairo_surface_flush(surface.get());
    std::vector<std::uint8_t> png;
    auto status = cairo_surface_write_to_png_stream(surface.get(), append_png, &png);
    if (status != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(status));
    return png;
  }

 private:
  GObjectPtr<PopplerPage> page_;
};

class PopplerPdfDocument final : public PdfDocument {
 public:
  explicit PopplerPdfDocument(GObjectPtr<PopplerDocument> document) : document_(std::move(document)) {}

  int page_count() override { return poppler_document_get_n_pages(document_.get()); }

  std::unique_ptr<PdfPage> page(int index) override {
    if (index < 0 || index >= page_count()) return nullptr;
    GObjectPtr<PopplerPage> page(poppler_document_get_page(document_.get(), index));
    if (!page) return nullptr;
    return std::make_unique<PopplerPdfPage>(std::move(page));
  }

 private:
  GObjectPtr<PopplerDocument> document_;
};

class PopplerPdfEngine final : public PdfEngine {
 public:
  std::expected<std::unique_ptr<PdfDocument>, PdfOpenError> open(std::span<const std::uint8_t> bytes) override {
    // The caller keeps the bytes alive for the document's life, so they are not copied.
    GBytesPtr data(g_bytes_new_static(bytes.data(), bytes.size()));
    GErrorPtr error;
    // No password is passed, so a file that needs one ends as PdfOpenError::password.
    GObjectPtr<PopplerDocument> document(poppler_document_new_from_bytes(data.get(), nullptr, error.out()));
    if (!document) return std::unexpected(open_error_code(error.get()));
    return std::make_unique<PopplerPdfDocument>(std::move(document));
  }
};

}  // namespace

// The engine has no state of its own; the failure answered here is a missing or empty version.
Result<std::shared_ptr<PdfEngine>> load_poppler_engine() {
  const char* version = poppler_get_version();
  if (!version || !*version) return fail("poppler reports no version");
  return std::make_shared<PopplerPdfEngine>();
}

}  // namespace dorv::store
