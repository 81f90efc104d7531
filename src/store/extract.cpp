#include "store/extract.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/app.hpp"
#include "core/clock.hpp"
#include "core/os_error.hpp"
#include "core/utf8.hpp"
#include "store/docx.hpp"
#include "store/thumbnail.hpp"

namespace dorv::store {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string too_large_file_text(std::uint64_t max_bytes) {
  return fmt::format("That file is larger than {} — please upload a smaller PDF or Word (.docx) document.",
                     size_text(max_bytes));
}

// The whole file, read before its type is looked at, so a missing file reports as such whatever its name.
Result<std::vector<std::uint8_t>> read_file(std::string_view path, std::uint64_t max_bytes) {
  if (path.find('\0') != std::string_view::npos) return fail("file name contained an unexpected NUL byte");
  // Non-blocking, so that a pipe given as the path cannot hold the caller forever.
  Fd file{::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return fail(too_large_file_text(max_bytes));

  std::vector<std::uint8_t> bytes;
  if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return fail(too_large_file_text(max_bytes));
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

// The last component when it is a name: empty parts and "." are skipped, ".." is no name.
std::optional<std::string_view> last_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::string unsupported_type_text(std::string_view extension) {
  return fmt::format("Unsupported file type \".{}\" — please upload a PDF or Word (.docx) document.", extension);
}

// A page's text as the engine gave it: nothing when it is not UTF-8, trailing NULs dropped.
void append_page_text(std::string& out, std::string_view text) {
  if (!utf8::is_valid(text)) return;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  out.append(text);
}

// Failures here only cost the picture.
std::optional<std::vector<std::uint8_t>> first_page_thumbnail(PdfDocument& document) {
  auto page = document.page(0);
  if (!page) return std::nullopt;
  auto size = page->size();
  auto geometry = thumbnail_geometry(size.width, size.height);
  if (!geometry) return std::nullopt;
  auto png = page->render_png(geometry->width, geometry->height, geometry->scale);
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace

std::string document_file_name(std::string_view path) {
  auto name = last_name(path);
  return name ? utf8::to_valid_lossy(*name) : "document";
}

std::string document_extension(std::string_view path) {
  auto name = last_name(path);
  if (!name) return "";
  auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return utf8::to_lower(utf8::to_valid_lossy(name->substr(dot + 1)));
}

std::string trim_white_space(std::string_view text) { return std::string(utf8::trim(text)); }

Result<PdfContent> extract_pdf(std::span<const std::uint8_t> bytes, PdfEngineSlot& slot, const ExtractLimits& limits) {
  auto engine = slot.get();
  if (!engine) return fail(kPdfEngineMissing);
  auto turn = slot.one_document_at_a_time();
  auto opened = engine->open(bytes);
  if (!opened) return fail("Couldn't open this PDF: " + describe(opened.error()));
  PdfDocument& document = **opened;

  PdfContent content;
  // Pages in order until the first one that cannot be loaded; the pages after it are not read.
  for (int index = 0;; ++index) {
    auto page = document.page(index);
    if (!page) break;
    auto text = page->text();
    if (!text) continue;  // no text layer: not even a line feed
    append_page_text(content.text, *text);
    content.text.push_back('\n');
    if (content.text.size() > limits.max_text_bytes)
      return fail(fmt::format("The text of that PDF is larger than {} — please upload a smaller document.",
                              size_text(limits.max_text_bytes)));
  }
  content.thumbnail = first_page_thumbnail(document);
  return content;
}

Result<ExtractedDocument> extract_document(std::string_view path, PdfEngineSlot& engine, const ExtractLimits& limits) {
  ExtractedDocument document;
  document.file_name = document_file_name(path);
  auto extension = document_extension(path);
  std::string text;
  {
    auto bytes = TRY(read_file(path, limits.max_file_bytes));
    if (extension == "docx") {
      text = TRY(extract_docx_text(bytes, limits.max_xml_bytes));
    } else if (extension == "pdf") {
      auto pdf = TRY(extract_pdf(bytes, engine, limits));
      text = std::move(pdf.text);
      document.thumbnail = std::move(pdf.thumbnail);
    } else {
      return fail(unsupported_type_text(extension));
    }
  }

  // Trimmed in place: the text of a large document is not copied once more.
  std::string_view kept = utf8::trim(text);
  const auto begin = static_cast<std::size_t>(kept.data() - text.data());
  text.erase(begin + kept.size());
  text.erase(0, begin);
  document.content = std::move(text);
  if (document.content.empty()) return fail(kNoTextFound);
  document.updated_at = TRY(clock::now_ms());
  return document;
}

Result<ExtractedDocument> extract_document(host::App& app, std::string_view path) {
  auto slot = app.service<PdfEngineSlot>();
  return extract_document(path, slot ? *slot : default_pdf_engine_slot());
}

}  // namespace dorv::store
