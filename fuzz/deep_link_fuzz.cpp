// Deep links come from outside (any web page can open one): parsing and redaction must hold up
// against anything, and a redacted link must keep no query value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"
#include "service/deep_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)dorv::service::parse_deep_link(text);

  const std::string redacted = dorv::service::redact_deep_link(text);
  if (!dorv::utf8::is_valid(redacted)) std::abort();
  const auto again = dorv::service::parse_deep_link(redacted);
  if (again.kind == dorv::service::DeepLinkKind::auth)
    for (const auto& value : {again.token, again.code, again.source})
      if (value && *value != "***") std::abort();
  return 0;
}
