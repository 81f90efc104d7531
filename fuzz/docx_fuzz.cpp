// The first byte picks the mode. Odd: the rest is a whole archive, and any text that comes out
// must be valid UTF-8 within the size limit. Even: the rest is word/document.xml, put into an
// archive once stored and once deflated; both must give the same outcome, as must the entry read
// in pieces of a length the first byte picks, and the text can never be longer than the XML it
// came from.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "../tests/store/docx_builder.hpp"
#include "core/utf8.hpp"
#include "store/docx_text.hpp"

namespace {

constexpr std::uint64_t kMaxXml = 1 << 20;

void check(const dorv::store::DocxText& out) {
  if (!out.error.empty()) {
    if (!out.text.empty()) std::abort();
    return;
  }
  if (!dorv::utf8::is_valid(out.text) || out.text.size() > kMaxXml) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) {
    check(dorv::store::read_docx_text(rest, kMaxXml));
    return 0;
  }
  std::string xml(rest.begin(), rest.end());
  auto stored = dorv::store::read_docx_text(dorv::testing::make_zip({{"word/document.xml", xml}}, false), kMaxXml);
  const auto zip = dorv::testing::make_zip({{"word/document.xml", xml}}, true);
  auto deflated = dorv::store::read_docx_text(zip, kMaxXml);
  auto pieces = dorv::store::read_docx_text(zip, kMaxXml, 1 + data[0] / 2);
  check(stored);
  if (stored.text != deflated.text || stored.error != deflated.error) std::abort();
  if (pieces.text != deflated.text || pieces.error != deflated.error) std::abort();
  if (stored.error.empty() && stored.text.size() > xml.size()) std::abort();
  return 0;
}
