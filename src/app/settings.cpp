#include "app/settings.hpp"

#include <fmt/format.h>

#include "core/json_decode.hpp"

namespace dorv::app {
namespace {

constexpr std::size_t kSettingsMembers = 7;

template <class T>
Result<T> member(const json& value, const char* name) {
  auto decoded = decode_value<T>(value);
  if (!decoded) return fail(fmt::format("`{}`: {}", name, decoded.error()));
  return decoded;
}

// The value of each of the seven members, from an object by key or from an array by position.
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
  // Undecodable settings are not repaired: the defaults stand until the next save.
  auto decoded = decode_settings(*stored);
  if (!decoded) return AppSettings{};
  return *decoded;
}

Status save_settings(host::App& app, const AppSettings& settings) {
  auto store = TRY(open_settings_store(app));
  return store->set_and_save(kSettingsKey, json(settings_to_json(settings)));
}

}  // namespace dorv::app
