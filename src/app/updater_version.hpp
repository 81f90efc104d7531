#pragma once
// Release versions, compared by semantic-versioning precedence (build metadata ignored).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace dorv::app::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers after '-'
  std::string build;                    // after '+', no part of precedence

  // Negative, zero or positive as this version precedes, equals or follows `other`.
  int compare(const Version& other) const;
  bool operator<(const Version& other) const { return compare(other) < 0; }
  bool operator==(const Version& other) const { return compare(other) == 0; }
};

// "1.2.3", "1.2.3-beta.2+build.5"; a leading "v" is accepted.
Result<Version> parse_version(std::string_view text);

// The key of this build's entry in a release manifest: "linux-x86_64", "linux-aarch64" ...
std::string platform_key();

}  // namespace dorv::app::updater
