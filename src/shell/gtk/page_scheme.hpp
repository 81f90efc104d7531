#pragma once
// The embedded pages, served under the page scheme, and their addresses.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dorv::shell::gtk {

class GtkShell;

void register_page_scheme(GtkShell& shell, WebKitWebContext* context);
// The page address of a spec's url ("index.html#/notch" -> "app://localhost/index.html#/notch").
Result<std::string> page_address(std::string_view url);
// Whether a document address is one of the embedded pages.
bool is_our_page(const char* uri);

}  // namespace dorv::shell::gtk
