#pragma once
// The sign-in deep link: dorv://auth?token=... or dorv://auth?code=...&source=...
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dorv::service {

enum class DeepLinkKind {
  invalid,  // not a URL
  other,    // a URL for another scheme or host: ignored
  auth,
};

struct DeepLink {
  DeepLinkKind kind = DeepLinkKind::invalid;
  std::optional<std::string> token;
  std::optional<std::string> code;
  std::optional<std::string> source;
  bool operator==(const DeepLink&) const = default;
};

inline constexpr std::array<std::string_view, 4> kTokenKeys = {"token", "access_token", "session_token", "authToken"};
inline constexpr std::array<std::string_view, 2> kCodeKeys = {"code", "auth_code"};
inline constexpr std::array<std::string_view, 1> kSourceKeys = {"source"};

// A link split as a lenient URL parser splits it: what is not well formed inside the query (a stray
// "%", a blank, "|", "{", raw non-ASCII ...) stays as written instead of refusing the whole link.
struct LinkUrl {
  std::string scheme;                // lower case
  std::optional<std::string> host;   // as written; absent without "//"
  std::optional<std::string> query;  // between "?" and "#", as written
};

// Absent when the text has no scheme, or an authority no URL can have (a blank or "|" in the host,
// a port that is not a number).
std::optional<LinkUrl> parse_link_url(std::string_view text);

DeepLink parse_deep_link(std::string_view text);

// The form-decoded value of the first query pair, in query order, named by any of `names`.
std::optional<std::string> deep_link_query_value(const LinkUrl& url, std::span<const std::string_view> names);

// The link as it may be logged: query values, the fragment and any user part replaced by "***".
std::string redact_deep_link(std::string_view text);

}  // namespace dorv::service
