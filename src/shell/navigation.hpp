#pragma once
// Where a page may go. The web views show only our own pages; a link opened in a new target
// goes to the desktop's handler when it is a web, mail or telephone address.
#include <string_view>

namespace dorv::shell {

// "app://localhost/..." (our pages) and the empty documents frames start with.
bool is_allowed_navigation(std::string_view url, std::string_view page_origin);

// http, https, mailto and tel addresses (scheme case-insensitive, something after the colon).
bool opens_in_desktop_handler(std::string_view url);

}  // namespace dorv::shell
