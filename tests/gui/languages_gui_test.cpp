// The interface language inside the real program, on an X display with a window manager: German
// picked with the keyboard in the settings window turns every open window to German, the hidden
// ones too, without reloading any of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

using namespace std::chrono_literals;

class LanguagesGui : public GuiSuite<LanguagesGui> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {.settled = true, .artifacts = "languages"}; }
  void open(const std::string& command, const std::string& label, const std::string& ready) {
    ASSERT_EQ(app().call("main", command), (json{{"value", nullptr}}));
    ASSERT_EQ(app().wait_window(label, "visible", true), true);
    ASSERT_EQ(eval_until(label, "return !!document.querySelector(" + json(ready).dump() + ")", true), true);
  }
};

// One text each window shows, in English and in German.
struct Probe {
  std::string window;
  std::string text;  // a script that returns the text
  std::string english;
  std::string german;
};

TEST_F(LanguagesGui, GermanChosenInTheSettingsTurnsEveryOpenWindowToGermanWithoutAReload) {
  // Listen and Ask stay open behind the overlays, which hide them while one is shown.
  open("open_listen_window", "listen", "main[data-route=listen]");
  open("open_input_window", "input", "main[data-route=input]");
  open("open_notes_window", "notes", "[data-testid=notes-heading]");
  open("open_panel_window", "panel", "[data-testid=language-select]");

  const std::vector<Probe> probes = {
      {"main", "return document.querySelector('[data-testid=hub-settings]').title", "Settings", "Einstellungen"},
      {"listen", "return document.querySelector('[data-testid=listen-idle] h2')?.textContent ?? null",
       "Ready when you are", "Bereit, wenn Sie es sind"},
      {"input", "return document.querySelector('main[data-route=input] input, main[data-route=input] textarea')?.placeholder ?? null",
       "Ask anything...", "Fragen Sie etwas..."},
      {"notes", "return document.querySelector('[data-testid=notes-heading]').textContent", "Automatic", "Automatisch"},
      {"panel", "return document.querySelector('.settings-header h2').textContent", "Settings", "Einstellungen"},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.window);
    EXPECT_EQ(eval_until(p.window, p.text, p.english), p.english);
    EXPECT_EQ(app().eval(p.window, "document.documentElement.dataset.unloaded = 'kept'; return document.documentElement.lang"), "en");
  }

  // The picker takes the keyboard: focused, then the first letter of "Deutsch" typed into it.
  xdotool("windowactivate --sync " + std::to_string(app().describe("panel")["xid"].get<unsigned long>()) + " 2>/dev/null");
  app().eval("panel", "document.querySelector('[data-testid=language-select]').focus(); return null");
  EXPECT_EQ(eval_until("panel", "return document.activeElement?.dataset?.testid ?? null", "language-select"), "language-select");
  xdotool("key --clearmodifiers D");
  EXPECT_EQ(eval_until("panel", "return document.querySelector('[data-testid=language-select]').value", "de"), "de");

  for (const auto& p : probes) {
    SCOPED_TRACE(p.window);
    EXPECT_EQ(eval_until(p.window, "return document.documentElement.lang", "de"), "de");
    EXPECT_EQ(eval_until(p.window, p.text, p.german), p.german);
    // Still the same document: what was set on it before the switch is there.
    EXPECT_EQ(app().eval(p.window, "return document.documentElement.dataset.unloaded ?? null"), "kept");
  }
  save_screenshot(app(), "panel", artifacts() / "settings-de.png");

  // The hidden windows show German once shown again.
  ASSERT_EQ(app().call("main", "open_notes_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(app().wait_window("notes", "visible", true), true);
  save_screenshot(app(), "notes", artifacts() / "notes-de.png");
}

}  // namespace
}  // namespace dorv::gui
