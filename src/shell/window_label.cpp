/*
 * Accepts or refuses a window label by testing each character against a fixed ASCII set.
 */
#include <fmt/format.h>

#include <algorithm>

#include "shell/shell.hpp"

namespace dorv::shell {

Status check_window_label(std::string_view label) {
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  };
  // all_of is true for an empty range, so emptiness needs its own test.
  if (!label.empty() && std::all_of(label.begin(), label.end(), allowed)) return ok();
  return fail(fmt::format("window label `{}` is invalid: a label holds only alphanumeric characters, `-`, `/`, `:` and `_`",
                          label));
}

}  // namespace dorv::shell
