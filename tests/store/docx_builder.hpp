/*
 * Packs strings into a ZIP archive in memory with libarchive, so that callers need no files on
 * disk. Body XML goes through document_xml to become a whole document, and make_docx stores that
 * under the entry name a Word reader looks for. make_zip can also be called directly for archives
 * with other entries or without compression.
 */
#pragma once
// Word documents built in memory for tests and benchmarks: a ZIP holding word/document.xml.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::testing {

inline constexpr std::string_view kDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
inline constexpr std::string_view kDocumentTail = "<w:sectPr/></w:body></w:document>";

// A whole document.xml around the given body XML.
inline std::string document_xml(std::string_view body) {
  return std::string(kDocumentHead) + std::string(body) + std::string(kDocumentTail);
}

struct ZipFile {
  std::string name;
  std::string data;
};

// A ZIP archive of the files, deflated (or stored).
inline std::vector<std::uint8_t> make_zip(const std::vector<ZipFile>& files, bool deflate = true) {
  std::vector<std::uint8_t> out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (deflate)
    archive_write_zip_set_compression_deflate(a);
  else
    archive_write_zip_set_compression_store(a);
  // Captures nothing, so it can serve as a C callback; the output vector arrives through self.
  // Returning the full size tells libarchive that no bytes are left over.
  auto append = [](archive*, void* self, const void* data, size_t size) -> la_ssize_t {
    auto* bytes = static_cast<const std::uint8_t*>(data);
    static_cast<std::vector<std::uint8_t>*>(self)->insert(static_cast<std::vector<std::uint8_t>*>(self)->end(), bytes,
                                                           bytes + size);
    return static_cast<la_ssize_t>(size);
  };
  // Without this, libarchive may pad the last block with zeros, which would follow the end of the
  // ZIP data.
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open(a, &out, nullptr, append, nullptr) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
  for (const auto& file : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(file.data.size()));
    if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (archive_write_data(a, file.data.data(), file.data.size()) < 0) throw std::runtime_error(archive_error_string(a));
    archive_entry_free(entry);
  }
  // Closing writes the central directory through append, so it must happen before out is returned.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

inline std::vector<std::uint8_t> make_docx(std::string_view xml) {
  return make_zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", std::string(xml)}});
}

}  // namespace dorv::testing
