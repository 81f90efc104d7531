#pragma once
// Deep links (dorv://auth?code=...) arrive as program arguments, of the first launch or of a
// later one that the single instance forwards; they reach the listeners as one event.
#include <string>
#include <string_view>
#include <vector>

#include "host/app.hpp"

namespace dorv::app {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// The arguments that are links of the scheme ("dorv" matches "dorv:..." and "DORV:...").
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, std::string_view scheme);

// Emits the links (when there are any) as "deep-link://new-url" with a JSON array of the texts.
void emit_deep_links(host::App& app, const std::vector<std::string>& args);

}  // namespace dorv::app
