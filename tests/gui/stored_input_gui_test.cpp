// What a user's machine may hold from an earlier run, in the real program with a window manager: a
// settings file with values of the wrong types, and damaged values in the pages' browser storage.
// The program starts on its bar, the settings window opens and works, each bad value gives way to
// its default and the good ones are kept, and nothing stored is rewritten by the reading.
#include <gtest/gtest.h>

#include <fstream>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each case plants its damage before the program starts, so each starts its own.
class StoredInputGui : public GuiSuite<StoredInputGui, Lifetime::test> {
 protected:
  friend GuiSuite;
  static GuiOptions options() {
    // Tall enough for the settings window, which hangs below the centred bar.
    return {.screen = "1920x1440x24", .start = false, .centred = true, .settled = true, .artifacts = "stored-input"};
  }

  // A bar and not the tour: the tutorial is still counted as seen.
  static void start() { start_app(); }
  static fs::path settings_file() { return home() / "data" / "com.dorv.app" / "dorv-settings.json"; }

  // The settings window opened with the bar's button, its page drawn.
  static void open_settings() {
    click("main", "hub-settings");
    ASSERT_EQ(app().wait_window("panel", "visible", true), true);
    wait_map_state(app(), "panel", "IsViewable");
    app().request({{"op", "wait_loaded"}, {"window", "panel"}});
    ASSERT_EQ(has("panel", test_id("view-panel")), true);
  }
};

TEST_F(StoredInputGui, ASettingsFileWithWrongTypesStartsOnTheBarWithItsGoodValuesKept) {
  const json settings = {{"audioSource", "mic"},
                         {"qualityMode", 7},
                         {"alwaysOnTop", "yes"},
                         {"autoDeleteDays", {{"days", 3}}},
                         {"enableNotifications", nullptr},
                         {"hasSeenTutorial", true},
                         {"shortcuts", {{"notes", "Super+Shift+J"}, {"listen", 5}}}};
  fs::create_directories(settings_file().parent_path());
  const std::string file = json{{"settings", settings}, {"other", {{"kept", 1}}}}.dump(2);
  std::ofstream(settings_file()) << file;

  start();
  open_settings();
  save_screenshot(app(), "panel", artifacts() / "settings-from-a-bad-file.png");

  // What the settings window reads of the back end: each bad member's default, the others as stored.
  json record = app().call("panel", "get_settings");
  ASSERT_TRUE(record.contains("value")) << record;
  const json& s = record["value"];
  EXPECT_EQ(s["audioSource"], "mic");
  EXPECT_EQ(s["hasSeenTutorial"], true);
  EXPECT_EQ(s["shortcuts"]["notes"], "Super+Shift+J");
  EXPECT_EQ(s["qualityMode"], "balanced");
  EXPECT_EQ(s["alwaysOnTop"], true);
  EXPECT_EQ(s["autoDeleteDays"], 30);
  EXPECT_EQ(s["enableNotifications"], true);
  EXPECT_EQ(s["shortcuts"]["listen"], "CommandOrControl+Shift+L");

  // The stored accelerator was bound at start: pressed anywhere, it shows the notes window.
  xdotool("key --clearmodifiers super+shift+j");
  EXPECT_EQ(app().wait_window("notes", "visible", true), true);

  // Every window has read the settings by now; each bad value was told once.
  const std::string log = app().log_file();
  for (const std::string problem :
       {"`qualityMode`: invalid type: number, expected a string", "`alwaysOnTop`: invalid type: string, expected a boolean",
        "`autoDeleteDays`: invalid type: object, expected an integer",
        "`enableNotifications`: invalid type: null, expected a boolean",
        "`shortcuts`: `listen`: invalid type: number, expected a string"})
    EXPECT_EQ(count_of(log, "Stored settings: " + problem + "; the default stands"), 1u) << problem << "\n" << log;
  EXPECT_EQ(count_of(log, "Stored settings: "), 5u) << log;

  std::ifstream in(settings_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), file)
      << "reading never rewrites the file";
}

TEST_F(StoredInputGui, DamagedBrowserStorageStillGivesAWorkingSettingsWindow) {
  start();
  // Planted before the settings window's page first loads: a theme that is no JSON, settings with
  // fields of the wrong type beside good ones, and good values under other keys. The tutorial flag
  // agrees with the back end's, whose answer would otherwise be stored over the planted settings.
  const std::string settings = R"({"autoDeleteDays":7,"hasSeenTutorial":true,"shortcutListen":5,"interfaceOpacity":"high"})";
  const std::string tags = R"([{"id":"tag_1","name":"work","color":"#ef4444","count":2,"createdAt":1,"lastUsed":5}])";
  app().eval("main", "localStorage.setItem('dorv-theme-storage', '{\"state\": {\"currentMode\": \"light\"');"
                     "localStorage.setItem('dorv-app-settings', " + json(settings).dump() + ");"
                     "localStorage.setItem('dorv-tags', " + json(tags).dump() + ");"
                     "localStorage.setItem('panel-last-tab', 'shortcuts'); return null;");

  open_settings();
  // The tab it showed last, painted in a theme, the bad shortcut at its default.
  EXPECT_EQ(app().eval("panel", "return document.querySelector('[data-testid=view-panel]').dataset.tab"), "shortcuts");
  const std::string painted =
      "const c = document.documentElement.classList; return c.contains('theme-dark') || c.contains('theme-light')";
  EXPECT_EQ(eval_until("panel", painted, true), true);
  EXPECT_EQ(eval_until("panel", "return document.querySelector('[data-testid=shortcut-shortcutListen] [data-accelerator]')?.dataset.accelerator ?? null",
                       "CommandOrControl+Shift+L"),
            "CommandOrControl+Shift+L");
  save_screenshot(app(), "panel", artifacts() / "shortcuts-from-bad-storage.png");

  // The good field is shown.
  click("panel", "tab-settings");
  ASSERT_EQ(has("panel", test_id("settings-tab")), true);
  EXPECT_EQ(eval_until("panel", "return document.querySelector('[data-testid=auto-delete-select]').value", "7"), "7");

  // It works: a theme chosen is painted and stored, the other keys stay as they were.
  click("panel", "tab-styles");
  ASSERT_EQ(has("panel", test_id("styles-tab")), true);
  click("panel", "theme-mode-light");
  EXPECT_EQ(eval_until("panel", "return document.documentElement.classList.contains('theme-light')", true), true);
  EXPECT_EQ(eval_until("panel", "try { return JSON.parse(localStorage.getItem('dorv-theme-storage')).state.currentMode; } catch { return null; }",
                       "light"),
            "light");
  EXPECT_EQ(app().eval("panel", "return localStorage.getItem('dorv-app-settings')"), settings);
  EXPECT_EQ(app().eval("panel", "return localStorage.getItem('dorv-tags')"), tags);
  save_screenshot(app(), "panel", artifacts() / "styles-after-bad-storage.png");

  // The settings window's page told of the damaged theme (once a page: windows loaded meanwhile may too).
  EXPECT_GE(count_of(app().output(), "Stored value of \"dorv-theme-storage\" not used"), 1u) << app().output();
}

}  // namespace
}  // namespace dorv::gui
