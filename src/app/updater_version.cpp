/*
 * Parses version texts, orders the results and names the platform this build runs on.
 * parse_version cuts the text from the right: build metadata first, then the pre-release, and what
 * remains must be three numbers. The ordering relies on the checks made there, above all on the
 * ban on leading zeros. Versions that differ only in build metadata compare equal.
 */
#include "app/updater_version.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace dorv::app::updater {
namespace {

// The empty test is needed because all_of is true for an empty range.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// `s` is the part to convert and `text` the whole version for the error: "0" passes, "01" and ""
// do not.
Result<std::uint64_t> numeric_part(std::string_view s, std::string_view text) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0'))
    return fail(fmt::format("invalid version `{}`: expected MAJOR.MINOR.PATCH", text));
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The characters are known to be digits, so a value past 64 bits is the only failure left.
  if (ec != std::errc{}) return fail(fmt::format("invalid version `{}`: number too large", text));
  return value;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// the callers' checks then refuse them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

int compare_identifier(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // No leading zeros were allowed, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // With equal lengths, text order is numeric order. Nothing is converted, so identifiers of any
    // length compare without overflow.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int Version::compare(const Version& o) const {
  if (major != o.major) return major < o.major ? -1 : 1;
  if (minor != o.minor) return minor < o.minor ? -1 : 1;
  if (patch != o.patch) return patch < o.patch ? -1 : 1;
  // A release ranks above any of its pre-releases.
  if (prerelease.empty() != o.prerelease.empty()) return prerelease.empty() ? 1 : -1;
  for (std::size_t i = 0; i < prerelease.size() && i < o.prerelease.size(); ++i)
    if (int c = compare_identifier(prerelease[i], o.prerelease[i])) return c;
  // All shared identifiers are equal, so the shorter list comes first: 1.0.0-alpha precedes
  // 1.0.0-alpha.1.
  if (prerelease.size() != o.prerelease.size()) return prerelease.size() < o.prerelease.size() ? -1 : 1;
  return 0;
}

Result<Version> parse_version(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with('v')) rest.remove_prefix(1);
  Version v;
  // Must come before the search for '-', since metadata may hold one: "1.2.3+a-b" has no
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!identifier_chars(id)) return fail(fmt::format("invalid version `{}`: bad build metadata", text));
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first '-' separates; "1.0.0-x-y" has the single identifier "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0'))
        return fail(fmt::format("invalid version `{}`: bad pre-release identifier", text));
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return fail(fmt::format("invalid version `{}`: expected MAJOR.MINOR.PATCH", text));
  v.major = TRY(numeric_part(core[0], text));
  v.minor = TRY(numeric_part(core[1], text));
  v.patch = TRY(numeric_part(core[2], text));
  return v;
}

// Chosen at compile time, so a 32-bit x86 build reports its own key on a 64-bit machine too.
std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
#error "no release platform key for this architecture"
#endif
}

}  // namespace dorv::app::updater
