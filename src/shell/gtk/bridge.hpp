#pragma once
// The bridge between a page and the back end: its script and message handler in every web view,
// and the script that delivers an event to a page.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace dorv::shell::gtk {

class GtkShell;
class GtkWindowImpl;

// Adds the bridge script and the message handler for one window's web view.
void install_bridge(GtkShell& shell, GtkWindowImpl& window, WebKitUserContentManager* content);
// The script that delivers an event to handlers of one window's page.
std::string delivery_script(const std::vector<std::uint64_t>& ids, std::string_view event, const ordered_json& payload);

}  // namespace dorv::shell::gtk
