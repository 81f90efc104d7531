#pragma once
#include <string>
#include <vector>

#include "core/result.hpp"

namespace dorv {

// Starts a program detached from ours: its standard streams on /dev/null, a session of its own
// (no controlling terminal), never waited for and never left as a zombie. Only a failure to
// start it is reported, with the operating system's error text.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace dorv
