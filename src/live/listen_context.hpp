#pragma once
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "core/json.hpp"

namespace dorv::live {

// The user's preparation for a live session; every member optional.
struct ListenContext {
  std::optional<std::string> mode;
  std::optional<std::string> language;
  std::optional<std::string> keywords;
  std::optional<std::string> description;
  std::optional<std::string> responseStyle;
  std::optional<std::string> vocabularyLevel;
  std::optional<std::string> responseLength;
  std::optional<std::string> screenContext;
};

struct ListenContextStore : Guarded<std::optional<ListenContext>> {};

}  // namespace dorv::live
