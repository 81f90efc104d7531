/* The C boundary of the PDF engine's module (libdorv_pdf.so): only C types cross it. */
#ifndef DORV_PDF_MODULE_ABI_H
#define DORV_PDF_MODULE_ABI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new engine handle, or null with the reason written into `error` (NUL-terminated, at most
   `error_size` bytes). */
void* dorv_pdf_engine_create(char* error, size_t error_size);
/* The engine behind a handle, a dorv::store::PdfEngine, valid until the handle is destroyed. */
void* dorv_pdf_engine_get(void* handle);
void dorv_pdf_engine_destroy(void* handle);

typedef void* (*dorv_pdf_engine_create_fn)(char* error, size_t error_size);
typedef void* (*dorv_pdf_engine_get_fn)(void* handle);
typedef void (*dorv_pdf_engine_destroy_fn)(void* handle);

#ifdef __cplusplus
}
#endif

#endif
