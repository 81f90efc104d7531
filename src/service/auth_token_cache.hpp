#pragma once
#include <optional>
#include <string>

#include "core/guarded.hpp"

namespace dorv::service {

// The session token in memory. Held only to copy, replace or empty it.
struct AuthTokenCache : Guarded<std::optional<std::string>> {};

}  // namespace dorv::service
