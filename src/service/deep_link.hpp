#pragma once
// The sign-in deep link: dorv://auth?token=... or dorv://auth?code=...&source=...
#include <boost/url/url_view.hpp>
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

DeepLink parse_deep_link(std::string_view text);

// The form-decoded value of the first query pair, in query order, named by any of `names`.
std::optional<std::string> deep_link_query_value(boost::urls::url_view url,
                                                 std::span<const std::string_view> names);

// The link as it may be logged: query values, the fragment and any user part replaced by "***".
std::string redact_deep_link(std::string_view text);

}  // namespace dorv::service
