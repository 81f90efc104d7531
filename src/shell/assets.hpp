#pragma once
// The page bundle built into the program: brotli streams keyed by path, sorted by path.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dorv::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  const unsigned char* data;
  std::size_t size;
};

struct ServedAsset {
  std::string path;  // the path actually served ("/index.html" for an unknown one)
  std::string mime_type;
  std::string body;
};

// "text/javascript", "image/png" ...; application/octet-stream for anything unknown.
std::string_view mime_type_for(std::string_view path);

#ifndef DORV_ANALYTICS_HOST
#define DORV_ANALYTICS_HOST ""
#endif
#ifndef DORV_MEDIA_HOST
#define DORV_MEDIA_HOST ""
#endif
inline constexpr std::string_view kAnalyticsHost = DORV_ANALYTICS_HOST;
inline constexpr std::string_view kMediaHost = DORV_MEDIA_HOST;

// Decodes one brotli stream; fails on a corrupt or truncated one.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

// A host of the build settings as the policy names it: a plain https origin, one trailing slash
// dropped; empty for anything else (a path, another scheme, a text that would add a directive).
std::string policy_origin(std::string_view host);

// The content security policy sent with every page response. The analytics host (a build setting,
// empty by default) is the one foreign address the pages may connect to, the media host the one
// they may play videos from.
std::string content_security_policy(std::string_view analytics_host = kAnalyticsHost,
                                    std::string_view media_host = kMediaHost);

class AssetTable {
 public:
  AssetTable() = default;
  // `assets` must be sorted by path and outlive the table.
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

  const EmbeddedAsset* find(std::string_view path) const;
  // Serves a request path: "/" and unknown paths give "/index.html"; a query or fragment is ignored.
  Result<ServedAsset> serve(std::string_view request_path) const;
  std::size_t size() const { return assets_.size(); }

 private:
  std::span<const EmbeddedAsset> assets_;
};

// The bundle linked into the program (defined by the build-time embedder's output).
std::span<const EmbeddedAsset> embedded_page_assets();

}  // namespace dorv::shell
