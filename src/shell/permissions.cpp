/*
 * Turns a page's command into a part and an operation, then checks the rejoined pair against the
 * grants whose pattern fits the calling window's label. No state is kept, and whatever fits no
 * grant is denied.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace dorv::shell {

std::optional<ShellOperation> parse_shell_operation(std::string_view command) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!command.starts_with(kPrefix)) return std::nullopt;
  command.remove_prefix(kPrefix.size());
  auto bar = command.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == command.size()) return std::nullopt;
  // A second bar is refused, so "plugin:a|b|c" gives nothing instead of an operation named "b|c".
  if (command.find('|', bar + 1) != std::string_view::npos) return std::nullopt;
  return ShellOperation{std::string(command.substr(0, bar)), std::string(command.substr(bar + 1))};
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with "*" only; backtracks to the last star.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // The last star swallows one more character and matching resumes behind it: "a*b" on "abab"
      // first ends at the inner b, then retries until the final b fits.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_granted(const std::vector<PermissionGrant>& grants, std::string_view label, const ShellOperation& op) {
  // Operations compare as whole strings; a "*" among them is no wildcard.
  std::string wanted = op.part + "|" + op.operation;
  return std::any_of(grants.begin(), grants.end(), [&](const PermissionGrant& g) {
    return label_matches(g.window_pattern, label) &&
           std::find(g.operations.begin(), g.operations.end(), wanted) != g.operations.end();
  });
}

}  // namespace dorv::shell
