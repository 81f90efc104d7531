#include "app/settings.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <vector>

#include "core/json_decode.hpp"
#include "core/log.hpp"

namespace dorv::app {
namespace {

constexpr std::size_t kSettingsMembers = 7;
constexpr const char* kSettingsLog = "app_lib::settings";

template <class T>
Result<T> member(const json& value, const char* name) {
  auto decoded = decode_value<T>(value);
  if (!decoded) return fail(fmt::format("`{}`: {}", name, decoded.error()));
  return decoded;
}

// The value of each member, from an object by key or from an array by position.
Result<std::array<const json*, kSettingsMembers>> settings_members(const json& value) {
  static constexpr std::array<const char*, kSettingsMembers> names{
      "audioSource", "qualityMode", "alwaysOnTop", "autoDeleteDays", "enableNotifications", "hasSeenTutorial",
      "shortcuts"};
  std::array<const json*, kSettingsMembers> out{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto it = value.find(names[i]);
      if (it == value.end()) return fail(fmt::format("missing field `{}`", names[i]));
      out[i] = &*it;
    }
    return out;
  }
  if (value.is_array()) {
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
  auto decoded = member<T>(value, name);
  if (decoded) out = std::move(*decoded);
  else problems.push_back(decoded.error());
}

// The problems already logged this run: every window reads the settings, each bad value is told once.
struct LoggedSettingsProblems {
  std::mutex mutex;
  std::set<std::string> seen;
};

void log_once(host::App& app, const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  app.state().manage(std::make_shared<LoggedSettingsProblems>());
  auto logged = app.state().get<LoggedSettingsProblems>();
  std::lock_guard lock(logged->mutex);
  for (const auto& problem : problems)
    if (logged->seen.insert(problem).second)
      log::warn(kSettingsLog, "Stored settings: {}; the default stands", problem);
}

}  // namespace

const std::array<ShortcutSlot, 13>& shortcut_slots() {
  static const std::array<ShortcutSlot, 13> slots{{
      {"listen", "listen", "CommandOrControl+Shift+L", &Shortcuts::listen},
      {"answer", "answer", "CommandOrControl+Shift+I", &Shortcuts::answer},
      {"panel", "panel", "CommandOrControl+Shift+P", &Shortcuts::panel},
      {"notes", "notes", "CommandOrControl+Shift+N", &Shortcuts::notes},
      {"context", "context", "CommandOrControl+Shift+V", &Shortcuts::context},
      {"hide", "hide", "CommandOrControl+Shift+H", &Shortcuts::hide},
      {"opacity", "opacity", "CommandOrControl+Shift+O", &Shortcuts::opacity},
      {"opacityUp", "opacity_up", "CommandOrControl+Shift+Up", &Shortcuts::opacityUp},
      {"opacityDown", "opacity_down", "CommandOrControl+Shift+Down", &Shortcuts::opacityDown},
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
  s.audioSource = TRY(member<std::string>(*m[0], "audioSource"));
  s.qualityMode = TRY(member<std::string>(*m[1], "qualityMode"));
  s.alwaysOnTop = TRY(member<bool>(*m[2], "alwaysOnTop"));
  s.autoDeleteDays = TRY(member<std::uint32_t>(*m[3], "autoDeleteDays"));
  s.enableNotifications = TRY(member<bool>(*m[4], "enableNotifications"));
  s.hasSeenTutorial = TRY(member<bool>(*m[5], "hasSeenTutorial"));
  auto shortcuts = decode_shortcuts(*m[6]);
  if (!shortcuts) return fail(fmt::format("`shortcuts`: {}", shortcuts.error()));
  s.shortcuts = std::move(*shortcuts);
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
  bad(decode_shortcuts(value).error());
  return out;
}

Result<AppSettings> decode_stored_settings(const json& value, std::vector<std::string>& problems) {
  auto m = TRY(settings_members(value));
  AppSettings s;
  stored_member(*m[0], "audioSource", s.audioSource, problems);
  stored_member(*m[1], "qualityMode", s.qualityMode, problems);
  stored_member(*m[2], "alwaysOnTop", s.alwaysOnTop, problems);
  stored_member(*m[3], "autoDeleteDays", s.autoDeleteDays, problems);
  stored_member(*m[4], "enableNotifications", s.enableNotifications, problems);
  stored_member(*m[5], "hasSeenTutorial", s.hasSeenTutorial, problems);
  s.shortcuts = decode_stored_shortcuts(*m[6], problems);
  return s;
}

ordered_json settings_to_json(const AppSettings& s) {
  ordered_json shortcuts = ordered_json::object();
  for (const auto& slot : shortcut_slots()) shortcuts[slot.member] = s.shortcuts.*slot.field;
  ordered_json out = ordered_json::object();
  out["audioSource"] = s.audioSource;
  out["qualityMode"] = s.qualityMode;
  out["alwaysOnTop"] = s.alwaysOnTop;
  out["autoDeleteDays"] = s.autoDeleteDays;
  out["enableNotifications"] = s.enableNotifications;
  out["hasSeenTutorial"] = s.hasSeenTutorial;
  out["shortcuts"] = std::move(shortcuts);
  return out;
}

Result<std::shared_ptr<KvStore>> open_settings_store(host::App& app) { return open_kv_store(app, kSettingsFile); }

Result<AppSettings> load_settings(host::App& app) {
  auto store = TRY(open_settings_store(app));
  auto stored = store->get(kSettingsKey);
  if (!stored) return AppSettings{};
  // Bad values are not repaired: their defaults stand until the next save.
  std::vector<std::string> problems;
  auto decoded = decode_stored_settings(*stored, problems);
  if (!decoded) problems.push_back(decoded.error());
  log_once(app, problems);
  return decoded ? *decoded : AppSettings{};
}

Status save_settings(host::App& app, const AppSettings& settings) {
  auto store = TRY(open_settings_store(app));
  return store->set_and_save(kSettingsKey, json(settings_to_json(settings)));
}

}  // namespace dorv::app
