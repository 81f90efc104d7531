#pragma once
// Events sent for pages to hear, where a failed send (only a malformed event name fails) is no
// failure of the work that sends them: the failure is logged and the work goes on.
#include <string_view>

#include "shell/shell.hpp"

namespace dorv::shell {

void emit_or_log(Shell& shell, std::string_view event, const ordered_json& payload);
void emit_to_or_log(Shell& shell, std::string_view target, std::string_view event, const ordered_json& payload);

}  // namespace dorv::shell
