// The settings journey in the real program, on an X display with a window manager, driven as a user
// drives it from the bar: the Listen and settings windows opened with the bar's buttons; in the
// Shortcuts tab a new combination for the notes window typed on the keyboard, then pressed, which
// shows and hides the notes window; in the Styles tab the light and then the dark theme chosen,
// which every open window follows; in the General tab the interface language moved through the ten
// languages and back to English, every open window following, right to left for Persian alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

using dorv::testing::WebServiceStandIn;
using namespace std::chrono_literals;

// The languages in the picker's order, with the bar's settings button's title in each.
const std::vector<std::pair<std::string, std::string>> kLanguages = {
    {"fr", "Paramètres"}, {"en", "Settings"},      {"es", "Ajustes"}, {"de", "Einstellungen"}, {"it", "Impostazioni"},
    {"pt", "Configurações"}, {"ja", "設定"},        {"zh", "设置"},    {"hi", "सेटिंग"},         {"fa", "تنظیمات"},
};

// The windows whose pages follow a theme or a language: the bar, the settings, and the tool windows
// opened from the bar, whether the settings window has them put away for now or not.
const std::vector<std::string> kOpen = {"main", "panel", "listen", "notes"};

class JourneySettingsGui : public GuiSuite<JourneySettingsGui> {
 protected:
  friend GuiSuite;
  // Tall enough for the settings window, which hangs 10 points below the centred bar. The windows
  // below the bar are placed from its place: the bar first takes its own.
  static GuiOptions options() {
    return {.screen = "1920x1440x24", .service = true, .centred = true, .settled = true, .artifacts = "journeys/settings"};
  }

  // The window shown, on the screen as X has it, its page drawn and showing `ready`.
  void expect_shown(const std::string& label, const std::string& ready) {
    ASSERT_EQ(app().wait_window(label, "visible", true), true) << label;
    wait_map_state(app(), label, "IsViewable");
    app().request({{"op", "wait_loaded"}, {"window", label}});
    ASSERT_EQ(has(label, ready), true) << label;
  }

  // A button of the bar pressed with the pointer.
  void press_bar(const std::string& id) {
    wait_bar_settled(app());
    click("main", id);
  }

  // The settings window opened from the bar, on `tab`.
  void open_settings_on(const std::string& tab) {
    press_bar("hub-settings");
    expect_shown("panel", test_id("tab-" + tab));
    click("panel", "tab-" + tab);
    ASSERT_EQ(has("panel", test_id(tab + "-tab")), true);
  }

  // Keys go to the active window: the settings window made it first, and its page told it has the
  // keyboard (the window manager can report the window active before the input focus reaches it).
  void activate_settings() {
    activate("panel");
    ASSERT_EQ(eval_until("panel", "return document.hasFocus()", true), true);
  }
};

TEST_F(JourneySettingsGui, AShortcutRecordedInTheShortcutsTabTogglesTheNotesWindow) {
  press_bar("hub-listen");
  expect_shown("listen", "main[data-route=listen]");
  open_settings_on("shortcuts");
  const std::string notes_keys =
      "return document.querySelector('[data-testid=shortcut-shortcutNotes] [data-accelerator]')?.dataset.accelerator ?? null";
  ASSERT_EQ(eval_until("panel", notes_keys, "CommandOrControl+Shift+N"), "CommandOrControl+Shift+N");

  // While the field records, the program's own combinations reach it: the settings window's own
  // shortcut is refused as taken instead of hiding the window.
  const std::string focused = "return document.activeElement?.dataset?.testid ?? null";
  activate_settings();
  click("panel", "record-shortcutNotes");
  ASSERT_EQ(eval_until("panel", focused, "capture-shortcutNotes"), "capture-shortcutNotes");
  xdotool("key --clearmodifiers ctrl+shift+p");
  EXPECT_EQ(eval_until("panel", "return document.querySelector('[data-testid=error-shortcutNotes]')?.textContent ?? null", "⚠️ Shortcut already in use"),
            "⚠️ Shortcut already in use");
  EXPECT_EQ(app().describe("panel")["visible"], true);
  // The refused recording gives way to the row's default.
  ASSERT_EQ(eval_until("panel", "return !document.querySelector('[data-testid=capture-shortcutNotes]')", true), true);

  // The row's button pressed, then the combination typed into its capture field.
  click("panel", "record-shortcutNotes");
  ASSERT_EQ(eval_until("panel", focused, "capture-shortcutNotes"), "capture-shortcutNotes");
  xdotool("key --clearmodifiers super+shift+j");
  EXPECT_EQ(eval_until("panel",
                       "return document.querySelector('[data-testid=capture-shortcutNotes]') ? null : "
                       "document.querySelector('[data-testid=shortcut-shortcutNotes] [data-accelerator]')?.dataset.accelerator ?? null",
                       "Super+Shift+J"),
            "Super+Shift+J");
  screenshot("panel", "1-shortcut-recorded");

  // Pressed anywhere: the notes window shows in the settings window's place, and goes again.
  xdotool("key --clearmodifiers super+shift+j");
  expect_shown("notes", test_id("notes-heading"));
  EXPECT_EQ(app().wait_window("panel", "visible", false), false) << "one overlay at a time";
  screenshot("notes", "2-notes-shown-by-the-shortcut");
  xdotool("key --clearmodifiers super+shift+j");
  EXPECT_EQ(app().wait_window("notes", "visible", false), false);
  // Closing the overlay gives back the tool window it had put away.
  EXPECT_EQ(app().wait_window("listen", "visible", true), true);
}

TEST_F(JourneySettingsGui, AThemeChosenInTheStylesTabIsFollowedByEveryOpenWindow) {
  open_settings_on("styles");
  const std::string theme =
      "const r = document.documentElement; const c = r.classList;"
      "return [c.contains('theme-light') ? 'light' : c.contains('theme-dark') ? 'dark' : [...c].join(' '),"
      "        getComputedStyle(r).getPropertyValue('--theme-card').trim()]";
  json painted;
  for (const std::string mode : {"light", "dark"}) {
    SCOPED_TRACE(mode);
    click("panel", "theme-mode-" + mode);
    ASSERT_EQ(eval_until("panel", "return document.querySelector('[data-testid=theme-mode-" + mode + "]').getAttribute('aria-pressed')", "true"),
              "true");
    json own = eval_until("panel", "return " + std::string("(() => {") + theme + "})()[0]", mode);
    ASSERT_EQ(own, mode);
    json expected = app().eval("panel", theme);
    EXPECT_NE(expected, painted) << "each theme paints its own card colour";
    painted = expected;
    for (const auto& label : kOpen) EXPECT_EQ(eval_until(label, theme, expected), expected) << label;
    screenshot("panel", "3-styles-" + mode);
    screenshot("main", "3-bar-" + mode);
  }
  // Back to the light theme, then the settings closed by their own button: the Listen window they
  // had put away comes back in the same theme.
  click("panel", "theme-mode-light");
  json light = eval_until("panel", "return (() => {" + theme + "})()[0]", "light");
  ASSERT_EQ(light, "light");
  json expected = app().eval("panel", theme);
  click_in_page(app(), "panel", ".window-close");
  EXPECT_EQ(app().wait_window("panel", "visible", false), false);
  expect_shown("listen", "main[data-route=listen]");
  for (const auto& label : kOpen) EXPECT_EQ(eval_until(label, theme, expected), expected) << label;
  screenshot("listen", "4-listen-light");
}

TEST_F(JourneySettingsGui, TheLanguageMovedThroughTheTenAndBackIsFollowedByEveryOpenWindow) {
  open_settings_on("settings");
  ASSERT_EQ(has("panel", test_id("language-select")), true);
  const std::string state =
      "return [document.documentElement.lang, document.documentElement.dir, "
      "document.querySelector('[data-testid=hub-settings]')?.title ?? null]";
  const std::string header = "return document.querySelector('.settings-header h2')?.textContent ?? null";
  std::set<std::string> headers;
  // Each language one step down the list from the one before; back to English from the top.
  auto steps = kLanguages;
  steps.push_back(kLanguages[1]);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& [code, title] = steps[i];
    SCOPED_TRACE(code);
    // The list is a native one, whose menu a pointer opens outside the page: the picker is focused
    // through the page instead, and the keys then move its choice as a keyboard user's do.
    activate_settings();
    ASSERT_EQ(app().eval("panel", "document.querySelector('[data-testid=language-select]').focus(); return document.activeElement?.dataset.testid ?? null"),
              "language-select");
    xdotool(std::string("key --clearmodifiers ") + (i == 0 ? "Home" : i == steps.size() - 1 ? "Home Down" : "Down"));
    ASSERT_EQ(eval_until("panel", "return document.querySelector('[data-testid=language-select]').value", code), code);
    const json direction = code == "fa" ? "rtl" : "ltr";
    for (const auto& label : kOpen) {
      json expected = {code, direction, label == "main" ? json(title) : json(nullptr)};
      EXPECT_EQ(eval_until(label, state, expected), expected) << label;
    }
    json text = app().eval("panel", header);
    if (i < kLanguages.size()) headers.insert(text.is_string() ? text.get<std::string>() : "");
    if (code == "en" || code == "fa" || code == "ja" || code == "hi") screenshot("panel", "5-general-" + std::to_string(i) + "-" + code);
  }
  EXPECT_EQ(headers.size(), kLanguages.size()) << "the settings window's heading is in each language";
  screenshot("main", "6-bar-back-in-english");
}

}  // namespace
}  // namespace dorv::gui
