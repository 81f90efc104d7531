// get_version, get_platform, get_app_info, open_external, quit.
#include <sys/utsname.h>

#include <cctype>
#include <string_view>

#include "app/command_groups.hpp"
#include "host/dispatcher.hpp"
#include "platform/opener.hpp"

namespace dorv::app {
namespace {

// The architecture this program was built for, in the usual short names.
const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

// Pages may open web and mail links only: a file, a script or another program's scheme never leaves
// through here, whatever a page sends.
bool is_openable_link(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon + 1 == url.size()) return false;
  std::string scheme(url.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace

void register_app_info_commands(host::Dispatcher& d) {
  d.add_sync("get_version", [](host::Call& call) -> Result<ordered_json> { return ordered_json(call.app().config().version); });
  d.add_sync("get_platform", [](host::Call&) -> Result<ordered_json> { return ordered_json("linux"); });
  d.add_sync("get_app_info", [](host::Call& call) -> Result<ordered_json> {
    json info;  // sorted: arch, platform, version
    info["version"] = call.app().config().version;
    info["platform"] = "linux";
    info["arch"] = build_arch();
    return ordered_json(info);
  });
  d.add_sync("open_external", [](host::Call& call) -> Result<ordered_json> {
    std::string url = TRY(call.arg<std::string>("url"));
    if (!is_openable_link(url)) return fail("only http, https and mailto links can be opened");
    auto opener = call.app().service<platform::Opener>();
    if (!opener) return fail("no opener available");
    TRY(opener->open(url));
    return ordered_json(nullptr);
  });
  d.add_no_reply("quit", [](host::Call& call) { call.app().shell().exit(0); });
}

}  // namespace dorv::app
