#pragma once
// The settings record of the pages, kept under key "settings" of the settings store file.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "app/kv_store.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace dorv::app {

inline constexpr const char* kSettingsFile = "dorv-settings.json";
inline constexpr const char* kSettingsKey = "settings";

struct Shortcuts {
  std::string listen, answer, panel, notes, context, hide, opacity, opacity_up, opacity_down;
  std::string suggestion1, suggestion2, suggestion3, suggestion4;
  bool operator==(const Shortcuts&) const = default;
};

// One accelerator member: its JSON key (`member`), the shortcut type it binds and its default.
struct ShortcutSlot {
  const char* member;
  const char* type;
  const char* default_accelerator;
  std::string Shortcuts::*field;
};

// The shortcut members in their declared order, which is also the order of binding at start-up.
const std::array<ShortcutSlot, 13>& shortcut_slots();

Shortcuts default_shortcuts();

struct AppSettings {
  std::string audio_source = "system";
  std::string quality_mode = "balanced";
  bool always_on_top = true;
  std::uint32_t auto_delete_days = 30;
  bool enable_notifications = true;
  bool has_seen_tutorial = false;
  Shortcuts shortcuts = default_shortcuts();
  bool operator==(const AppSettings&) const = default;
};

// A command argument: the first member that does not decode refuses the whole value.
Result<AppSettings> decode_settings(const json& value);
Result<Shortcuts> decode_shortcuts(const json& value);
// A stored record: every member must be there, but a member (or accelerator) of the wrong type
// takes its default alone and adds its problem; a record of the wrong shape fails as a whole.
Result<AppSettings> decode_stored_settings(const json& value, std::vector<std::string>& problems);
Shortcuts decode_stored_shortcuts(const json& value, std::vector<std::string>& problems);
// Every member and every accelerator, in declared order.
ordered_json settings_to_json(const AppSettings& settings);

Result<std::shared_ptr<KvStore>> open_settings_store(host::App& app);
// The stored record, each bad member replaced by its default with one log line a run; the whole
// default when no record of the right shape is stored. Fails only when the store cannot be opened.
// Never writes.
Result<AppSettings> load_settings(host::App& app);
// Stores the record and writes the file; binds no shortcut.
Status save_settings(host::App& app, const AppSettings& settings);

}  // namespace dorv::app
