#pragma once
#include <map>
#include <string>

#include "core/guarded.hpp"

namespace dorv::app {

// Shortcut type -> the accelerator currently bound to it.
struct ShortcutMap : Guarded<std::map<std::string, std::string>> {};

// Whether the whole application is hidden by the hide shortcut.
struct HideState : Guarded<bool> {
  HideState() : Guarded<bool>(false) {}
};

}  // namespace dorv::app
