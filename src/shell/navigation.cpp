#include "shell/navigation.hpp"

#include <array>
#include <cctype>
#include <string>

namespace dorv::shell {

bool is_allowed_navigation(std::string_view url, std::string_view page_origin) {
  if (url == "about:blank" || url == "about:srcdoc") return true;
  if (!url.starts_with(page_origin)) return false;
  // The origin must end where the path, query or fragment begins: "app://localhost.evil" is not ours.
  std::string_view rest = url.substr(page_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool opens_in_desktop_handler(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon + 1 == url.size()) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  for (auto s : kSchemes)
    if (scheme == s) {
      // A web address needs a host: "https:" alone or "https:relative" is no link to hand over.
      return (s != "http" && s != "https") || url.substr(colon + 1).starts_with("//");
    }
  return false;
}

}  // namespace dorv::shell
