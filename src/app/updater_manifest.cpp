/*
 * Turns the JSON text of a release manifest into a Manifest and picks one platform's entry out of
 * it. Parsing stops at the first problem, so a caller gets a complete Manifest or an error. One
 * malformed platform entry thus rejects the whole manifest, even for a machine that would use
 * another entry. Keys it does not look for are ignored.
 */
#include "app/updater_manifest.hpp"

#include <fmt/format.h>

#include "core/json.hpp"

namespace dorv::app::updater {
namespace {

// A missing key and a null both give an empty optional; an empty text counts as present.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(fmt::format("Invalid release manifest: `{}` is not a text", key));
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> required_text(const json& object, const char* key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return fail(fmt::format("Invalid release manifest: {} has no `{}` text", where, key));
  return it->get<std::string>();
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view body) {
  // The last argument turns exceptions off, so malformed input comes back as a discarded value,
  // tested next.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded()) return fail("Invalid release manifest: not a JSON document");
  if (!doc.is_object()) return fail("Invalid release manifest: not a JSON object");

  Manifest m;
  m.version_text = TRY(required_text(doc, "version", "the manifest"));
  auto version = parse_version(m.version_text);
  if (!version) return fail(fmt::format("Invalid release manifest: {}", version.error()));
  m.version = std::move(*version);
  m.notes = TRY(optional_text(doc, "notes"));
  m.pub_date = TRY(optional_text(doc, "pub_date"));

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return fail("Invalid release manifest: `platforms` is not an object");
  for (const auto& [key, entry] : platforms->items()) {
    if (!entry.is_object()) return fail(fmt::format("Invalid release manifest: platform `{}` is not an object", key));
    std::string where = fmt::format("platform `{}`", key);
    PlatformEntry e;
    e.url = TRY(required_text(entry, "url", where));
    e.signature = TRY(required_text(entry, "signature", where));
    m.platforms.emplace(key, std::move(e));
  }
  return m;
}

Result<PlatformEntry> platform_entry(const Manifest& manifest, std::string_view key) {
  // The map's std::less<> comparator lets find take the string_view without building a
  // std::string.
  auto it = manifest.platforms.find(key);
  if (it == manifest.platforms.end())
    return fail(fmt::format("The release manifest has no entry for the platform `{}`", key));
  return it->second;
}

}  // namespace dorv::app::updater
