/*
 * Opens a target through xdg-open, returning the status of starting it.
 */
#include "platform/linux/xdg_opener.hpp"

#include "core/process.hpp"

namespace dorv::platform::linux_impl {

Status XdgOpener::open(const std::string& target) { return spawn_detached("/usr/bin/xdg-open", {target}); }

}  // namespace dorv::platform::linux_impl
