/*
 * Serves the pages built into the program and writes their content security policy. A request path
 * is stripped of its query, looked up in a sorted table and decompressed, then returned with a
 * type taken from the asset's extension. Unknown paths get the index page. The policy text is
 * built separately from two optional hosts, each admitted only if it passes a strict origin check.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <utility>

#include "core/handle.hpp"

namespace dorv::shell {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html"},        {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},       {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},       {".webp", "image/webp"},
      {".ico", "image/x-icon"},      {".woff", "font/woff"},      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},        {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},         {".ogg", "audio/ogg"},       {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: in /v1.2/readme the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot));
  // The table is in lower case, so .PNG has to become .png to match. The unsigned char parameter
  // keeps tolower defined for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (auto& [suffix, type] : kTypes)
    if (suffix == ext) return type;
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  Handle<BrotliDecoderState, BrotliDecoderDestroyInstance> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return fail("out of memory for the brotli decoder");
  std::string out;
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  std::array<std::uint8_t, 64 * 1024> buffer;
  BrotliDecoderResult rc;
  // Each pass adds only the bytes written, up to 64 KiB: 150000 bytes of output come as 65536,
  // 65536 and 18928. All the input is supplied at the start, so a decoder that still asks for more
  // has met a truncated stream.
  do {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    rc = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  std::string error = rc == BROTLI_DECODER_RESULT_ERROR
                          ? BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))
                          : std::string{};
  if (rc == BROTLI_DECODER_RESULT_SUCCESS) return out;
  if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("truncated brotli stream");
  return fail("corrupt brotli stream: " + error);
}

namespace {

// The allowed characters leave out spaces, semicolons, quotes and slashes, so a host cannot add a
// further source or directive to the policy.
bool is_plain_https_origin(std::string_view origin) {
  constexpr std::string_view scheme = "https://";
  if (!origin.starts_with(scheme) || origin.size() == scheme.size()) return false;
  for (char c : origin.substr(scheme.size()))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return false;
  return true;
}

}  // namespace

// One trailing slash is forgiven; a path, another scheme or an empty host gives an empty string,
// which the caller takes as nothing to add.
std::string policy_origin(std::string_view host) {
  if (host.ends_with('/')) host.remove_suffix(1);
  return is_plain_https_origin(host) ? std::string(host) : std::string();
}

// The analytics host widens connect-src only and the media host media-src only. A host that is
// refused is dropped silently, leaving that directive with its own sources.
std::string content_security_policy(std::string_view analytics_host, std::string_view media_host) {
  // Our own files only: no inline or evaluated script, no plug-ins, no foreign frames or forms.
  std::string media = "media-src 'self' blob:";
  if (auto origin = policy_origin(media_host); !origin.empty()) media += " " + origin;
  std::string connect = "connect-src 'self'";
  if (auto origin = policy_origin(analytics_host); !origin.empty()) connect += " " + origin;
  // base-uri, form-action and frame-ancestors do not fall back to default-src, so leaving them out
  // would lift those limits.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self' data:; " +
         media + "; " + connect +
         "; frame-src 'self'; object-src 'none'; base-uri 'self'; "
         "form-action 'none'; frame-ancestors 'self'";
}

// The binary search needs assets_ sorted by path in byte order; in an unsorted table, existing
// entries could be missed. The result points into the table.
const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == assets_.end() || it->path != path) return nullptr;
  return &*it;
}

Result<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* asset = find(path);
  // Lets page routes load directly: /settings?tab=2 becomes /settings, is not found and gets the
  // index. A missing script gets the index too, not an error.
  if (!asset) asset = find("/index.html");
  if (!asset) return fail("the page bundle has no index.html");
  auto body = brotli_decompress({asset->data, asset->size});
  if (!body) return fail(std::string(asset->path) + ": " + body.error());
  // The type comes from the asset found, not from the request, so the fallback page is sent as
  // text/html.
  return ServedAsset{std::string(asset->path), std::string(mime_type_for(asset->path)), std::move(*body)};
}

}  // namespace dorv::shell
