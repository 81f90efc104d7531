#pragma once
// Which shell operations ("plugin:window|set_size") the pages of a window may call.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::shell {

struct PermissionGrant {
  std::string window_pattern;           // a label, or a glob with "*" ("*" for every window)
  std::vector<std::string> operations;  // "window|set_size", "event|emit" ...
};

struct ShellOperation {
  std::string part;       // "window"
  std::string operation;  // "set_size"
};

// "plugin:window|set_size" -> {window, set_size}; nothing for a program command or a malformed name.
std::optional<ShellOperation> parse_shell_operation(std::string_view command);

bool label_matches(std::string_view pattern, std::string_view label);

// True when some grant whose pattern matches the label names the operation.
bool is_granted(const std::vector<PermissionGrant>& grants, std::string_view label, const ShellOperation& op);

}  // namespace dorv::shell
