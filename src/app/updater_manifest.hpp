#pragma once
// The release manifest that the update endpoint serves.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/updater_version.hpp"
#include "core/result.hpp"

namespace dorv::app::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;  // as the manifest carries it (a minisign signature file, base64)
};

struct Manifest {
  std::string version_text;
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformEntry, std::less<>> platforms;
};

// {"version", "notes"?, "pub_date"?, "platforms": {"<key>": {"url", "signature"}}}.
Result<Manifest> parse_manifest(std::string_view body);

// The entry for `key`, or the error that names the missing platform.
Result<PlatformEntry> platform_entry(const Manifest& manifest, std::string_view key);

}  // namespace dorv::app::updater
