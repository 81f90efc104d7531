/*
 * Converts the settings record to and from JSON and keeps it in the settings store. One table of
 * fields and one of accelerator slots drive both directions, so keys and their order are stated
 * once. Decoding comes in two forms: the strict one stops at the first bad member, while the
 * stored one puts a default in place of a bad member and collects the problem. Loading takes the
 * stored form and hands its problems to a log that repeats none of them in a run; saving encodes
 * the whole record and writes it.
 */
#include "app/settings.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json_decode.hpp"
#include "core/log.hpp"
#include "core/record_fields.hpp"

namespace dorv::app {
namespace {

constexpr const char* kSettingsLog = "app_lib::settings";

// The record's keys in the order of its JSON object and of the array form.
constexpr auto kSettingsFields = std::tuple{
    field("audioSource", &AppSettings::audio_source),
    field("qualityMode", &AppSettings::quality_mode),
    field("alwaysOnTop", &AppSettings::always_on_top),
    field("autoDeleteDays", &AppSettings::auto_delete_days),
    field("enableNotifications", &AppSettings::enable_notifications),
    field("hasSeenTutorial", &AppSettings::has_seen_tutorial),
    field("shortcuts", &AppSettings::shortcuts),
};
// Sizes the pointer array of settings_members at compile time, so a new field widens it by itself;
// the 7 in the length message there is plain text.
constexpr std::size_t kSettingsMembers = field_count(kSettingsFields);

template <class T>
Result<T> member(const json& value, const char* name) {
  // Shortcuts are a nested record whose members may be absent, so they go through their own
  // decoder.
  auto decoded = [&] {
    if constexpr (std::is_same_v<T, Shortcuts>) return decode_shortcuts(value);
    else return decode_value<T>(value);
  }();
  // Names are added from the inside out: a bad listen accelerator fails as `listen`, and the call
  // for the whole member wraps that into `shortcuts`: `listen`: and the cause.
  if (!decoded) return fail(fmt::format("`{}`: {}", name, decoded.error()));
  return decoded;
}

// The value of each member, from an object by key or from an array by position.
Result<std::array<const json*, kSettingsMembers>> settings_members(const json& value) {
  // The pointers refer into `value`, which must outlive them. Both success paths fill every slot,
  // so callers dereference without a null check.
  std::array<const json*, kSettingsMembers> out{};
  // An object must hold each key of the table; its key order does not matter and unknown keys are
  // ignored.
  if (value.is_object()) {
    Status status = ok();
    every_field(kSettingsFields, [&](const auto& field, std::size_t i) {
      auto it = value.find(field.key);
      if (it == value.end()) status = fail(fmt::format("missing field `{}`", field.key));
      else out[i] = &*it;
      return status.has_value();
    });
    TRY(status);
    return out;
  }
  if (value.is_array()) {
    // Without keys nothing tells which member is absent, so the length must match exactly: six or
    // eight elements are refused.
    if (value.size() != kSettingsMembers)
      return fail(fmt::format("invalid length {}, expected struct AppSettings with 7 elements", value.size()));
    for (std::size_t i = 0; i < kSettingsMembers; ++i) out[i] = &value[i];
    return out;
  }
  return fail(fmt::format("invalid type: {}, expected struct AppSettings", value.type_name()));
}

// A stored member that does not decode keeps its default and adds its problem, so that one bad value
// never takes the others with it (nor, at the next save, out of the file).
template <class T>
void stored_member(const json& value, const char* name, T& out, std::vector<std::string>& problems) {
  // On failure `out` is left untouched, so it must already hold the default when it is passed in.
  auto decoded = member<T>(value, name);
  if (decoded) out = std::move(*decoded);
  else problems.push_back(decoded.error());
}

// The shortcuts keep every good accelerator of their own.
void stored_member(const json& value, const char*, Shortcuts& out, std::vector<std::string>& problems) {
  // For Shortcuts this plain function wins over the template above. The name goes unused because
  // decode_stored_shortcuts writes the `shortcuts` prefix itself.
  out = decode_stored_shortcuts(value, problems);
}

template <class T>
ordered_json member_json(const T& value) {
  return value;
}

ordered_json member_json(const Shortcuts& shortcuts) {
  ordered_json out = ordered_json::object();
  for (const auto& slot : shortcut_slots()) out[slot.member] = shortcuts.*slot.field;
  return out;
}

// The problems already logged this run: every window reads the settings, each bad value is told once.
struct LoggedSettingsProblems {
  std::mutex mutex;
  std::set<std::string> seen;
};

void log_once(host::App& app, const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  // The set lives in the application's state, so all callers share it. The message text is the
  // key: a member that goes bad in a different way is logged again.
  auto logged = app.state().get_or_manage<LoggedSettingsProblems>();
  std::lock_guard lock(logged->mutex);
  for (const auto& problem : problems)
    if (logged->seen.insert(problem).second)
      log::warn(kSettingsLog, "Stored settings: {}; the default stands", problem);
}

}  // namespace

const std::array<ShortcutSlot, 13>& shortcut_slots() {
  // `member` is the JSON key and `type` the name used for binding; they differ in opacityUp and
  // opacity_up. Row order also gives the positions of the array form, so a row put in the middle
  // changes what a stored array means.
  static const std::array<ShortcutSlot, 13> slots{{
      {"listen", "listen", "CommandOrControl+Shift+L", &Shortcuts::listen},
      {"answer", "answer", "CommandOrControl+Shift+I", &Shortcuts::answer},
      {"panel", "panel", "CommandOrControl+Shift+P", &Shortcuts::panel},
      {"notes", "notes", "CommandOrControl+Shift+N", &Shortcuts::notes},
      {"context", "context", "CommandOrControl+Shift+V", &Shortcuts::context},
      {"hide", "hide", "CommandOrControl+Shift+H", &Shortcuts::hide},
      {"opacity", "opacity", "CommandOrControl+Shift+O", &Shortcuts::opacity},
      {"opacityUp", "opacity_up", "CommandOrControl+Shift+Up", &Shortcuts::opacity_up},
      {"opacityDown", "opacity_down", "CommandOrControl+Shift+Down", &Shortcuts::opacity_down},
      {"suggestion1", "suggestion1", "CommandOrControl+1", &Shortcuts::suggestion1},
      {"suggestion2", "suggestion2", "CommandOrControl+2", &Shortcuts::suggestion2},
      {"suggestion3", "suggestion3", "CommandOrControl+3", &Shortcuts::suggestion3},
      {"suggestion4", "suggestion4", "CommandOrControl+4", &Shortcuts::suggestion4},
  }};
  return slots;
}

Shortcuts default_shortcuts() {
  Shortcuts s;
  for (const auto& slot : shortcut_slots()) s.*slot.field = slot.default_accelerator;
  return s;
}

Result<Shortcuts> decode_shortcuts(const json& value) {
  const auto& slots = shortcut_slots();
  // Starts from the defaults because accelerators may be absent: an array of two strings sets
  // listen and answer and leaves the other 11 as they are. Only the JSON type is checked; whether
  // the text names a key combination shows when it is bound.
  Shortcuts out = default_shortcuts();
  if (value.is_object()) {
    for (const auto& slot : slots)
      if (auto it = value.find(slot.member); it != value.end())
        out.*slot.field = TRY(member<std::string>(*it, slot.member));
    return out;
  }
  if (value.is_array()) {
    if (value.size() > slots.size())
      return fail(fmt::format("invalid length {}, expected struct Shortcuts with at most 13 elements", value.size()));
    for (std::size_t i = 0; i < value.size(); ++i)
      out.*slots[i].field = TRY(member<std::string>(value[i], slots[i].member));
    return out;
  }
  return fail(fmt::format("invalid type: {}, expected struct Shortcuts", value.type_name()));
}

Result<AppSettings> decode_settings(const json& value) {
  auto m = TRY(settings_members(value));
  AppSettings s;
  Status status = ok();
  every_field(kSettingsFields, [&](const auto& field, std::size_t i) {
    using T = typename std::remove_cvref_t<decltype(field)>::Type;
    // m[i] belongs to field i because settings_members filled it from the same table.
    Result<T> decoded = member<T>(*m[i], field.key);
    if (!decoded) status = fail(decoded.error());
    else s.*field.member = std::move(*decoded);
    return status.has_value();
  });
  TRY(status);
  return s;
}

Shortcuts decode_stored_shortcuts(const json& value, std::vector<std::string>& problems) {
  const auto& slots = shortcut_slots();
  Shortcuts out = default_shortcuts();
  auto bad = [&](const std::string& problem) { problems.push_back(fmt::format("`shortcuts`: {}", problem)); };
  if (value.is_object()) {
    for (const auto& slot : slots)
      if (auto it = value.find(slot.member); it != value.end()) {
        auto decoded = member<std::string>(*it, slot.member);
        if (decoded) out.*slot.field = std::move(*decoded);
        else bad(decoded.error());
      }
    return out;
  }
  if (value.is_array() && value.size() <= slots.size()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto decoded = member<std::string>(value[i], slots[i].member);
      if (decoded) out.*slots[i].field = std::move(*decoded);
      else bad(decoded.error());
    }
    return out;
  }
  // Only an array of more than 13 elements, or a value that is neither object nor array, gets
  // here. The strict decoder refuses both, so there is an error to take from it.
  bad(decode_shortcuts(value).error());
  return out;
}

Result<AppSettings> decode_stored_settings(const json& value, std::vector<std::string>& problems) {
  auto m = TRY(settings_members(value));
  AppSettings s;
  every_field(kSettingsFields, [&](const auto& field, std::size_t i) {
    stored_member(*m[i], field.key, s.*field.member, problems);
    // True even after a problem, so that the walk goes on to the later members.
    return true;
  });
  return s;
}

ordered_json settings_to_json(const AppSettings& s) {
  ordered_json out = ordered_json::object();
  for_each_field(kSettingsFields, [&](const auto& field) { out[field.key] = member_json(s.*field.member); });
  return out;
}

Result<std::shared_ptr<KvStore>> open_settings_store(host::App& app) { return open_kv_store(app, kSettingsFile); }

Result<AppSettings> load_settings(host::App& app) {
  auto store = TRY(open_settings_store(app));
  auto stored = store->get(kSettingsKey);
  // Having no stored record is not a problem, so nothing is logged.
  if (!stored) return AppSettings{};
  // Bad values are not repaired: their defaults stand until the next save.
  std::vector<std::string> problems;
  auto decoded = decode_stored_settings(*stored, problems);
  // A record of the wrong shape is logged like a bad member, and the whole default is returned.
  if (!decoded) problems.push_back(decoded.error());
  log_once(app, problems);
  return decoded ? *decoded : AppSettings{};
}

Status save_settings(host::App& app, const AppSettings& settings) {
  // The whole record under the key is replaced, so callers pass complete settings, not a single
  // change.
  auto store = TRY(open_settings_store(app));
  return store->set_and_save(kSettingsKey, json(settings_to_json(settings)));
}

}  // namespace dorv::app
