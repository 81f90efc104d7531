// The interface languages inside the real program, on an X display with a window manager: Persian
// chosen in the settings window turns every open window's page right to left without a reload,
// while the windows stay where they were on the screen; Japanese shows in the Noto CJK family, with
// no empty boxes. Pictures of the windows in both are kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "gui/gui_suite.hpp"

// Last: Xlib's macros would rename words of the headers before it.
#include <X11/Xlib.h>

namespace dorv::gui {
namespace {

using dorv::testing::WebServiceStandIn;
using namespace std::chrono_literals;

// Where the X server has the window's top-left corner on the screen.
json x11_position(unsigned long xid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw std::runtime_error("cannot open the display");
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  XCloseDisplay(d);
  return {{"x", x}, {"y", y}};
}

const std::vector<std::string> kWindows = {"main", "listen", "listenrail", "input", "help", "notes", "panel"};

class RtlGui : public GuiSuite<RtlGui> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {.service = true, .artifacts = "rtl"}; }

  void open(const std::string& from, const std::string& command, const std::string& label) {
    ASSERT_EQ(app().call(from, command), (json{{"value", nullptr}})) << command;
    ASSERT_EQ(app().wait_window(label, "visible", true), true) << label;
    app().request({{"op", "wait_loaded"}, {"window", label}});
  }

  // Every window's place as the shell reports it, and as the X server has it for the shown ones.
  std::map<std::string, json> places() {
    std::map<std::string, json> out;
    for (const auto& label : kWindows) {
      json d;
      try {
        d = app().describe(label);
      } catch (const std::runtime_error&) {
        continue;  // not built yet
      }
      out[label] = {{"shell", d["position"]}, {"visible", d["visible"]}};
      if (d["visible"] == true && d.contains("xid")) out[label]["x11"] = x11_position(d["xid"].get<unsigned long>());
    }
    return out;
  }

  // The language picked in the settings window by keys, as a user of the keyboard picks it: the
  // list has the focus and the key moves its choice.
  void pick_language(const std::string& keys, const std::string& code) {
    activate("panel");
    ASSERT_EQ(app().eval("panel", "document.querySelector('[data-testid=language-select]').focus(); return document.activeElement?.dataset.testid"),
              "language-select");
    xdotool("key --clearmodifiers " + keys);
    ASSERT_EQ(eval_until("panel", "return document.querySelector('[data-testid=language-select]').value", code), code);
  }
};

const std::string kDirection = "return [document.documentElement.dir, document.documentElement.lang, window.__sameDocument === true]";

TEST_F(RtlGui, PersianFlipsEveryOpenWindowWithoutAReloadAndTheWindowsStayPut) {
  open("main", "open_listen_window", "listen");
  open("listen", "open_listen_rail_window", "listenrail");
  open("main", "open_input_window", "input");
  open("main", "open_help_window", "help");
  auto tools = places();
  open("main", "open_notes_window", "notes");
  open("main", "open_panel_window", "panel");
  ASSERT_EQ(has("panel", test_id("tab-settings")), true);
  click_in_page(app(), "panel", test_id("tab-settings"));
  ASSERT_EQ(has("panel", test_id("language-select")), true);
  // A reload would lose this mark.
  for (const auto& label : kWindows) {
    app().eval(label, "window.__sameDocument = true; return null");
    EXPECT_EQ(app().eval(label, kDirection), (json{"ltr", "en", true})) << label;
  }
  auto before = places();

  // Persian is the last of the languages.
  pick_language("End", "fa");
  for (const auto& label : kWindows) EXPECT_EQ(eval_until(label, kDirection, json{"rtl", "fa", true}), (json{"rtl", "fa", true})) << label;
  EXPECT_EQ(places(), before);

  // Inside the window, the page turned round: the close button and the navigation column on the left.
  json sides = app().eval("panel",
                          "const w = document.documentElement.clientWidth; const box = (s) => document.querySelector(s).getBoundingClientRect();"
                          "return [box('.window-close').right < w / 2, box('.settings-nav').right >= w - 1, box('.settings-content').left < box('.settings-nav').left]");
  EXPECT_EQ(sides, (json{true, true, true}));
  for (const auto& label : {"main", "panel", "help"}) screenshot(label, std::string("fa-") + label);

  // The tool windows come back where they were when the settings close, their pages right to left.
  ASSERT_EQ(app().call("main", "close_panel_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(app().wait_window("listen", "visible", true), true);
  ASSERT_EQ(app().wait_window("input", "visible", true), true);
  for (const auto& label : {"listen", "listenrail", "input", "help"}) {
    EXPECT_EQ(app().wait_window(label, "position", tools[label]["shell"]), tools[label]["shell"]) << label;
    screenshot(label, std::string("fa-") + label);
  }
  open("main", "open_notes_window", "notes");
  EXPECT_EQ(has("notes", "[data-testid=filters-bar]"), true);
  screenshot("notes", "fa-notes");
}

TEST_F(RtlGui, JapaneseShowsInNotoWithNoEmptyBoxes) {
  ASSERT_NE(output_of("fc-list : family | grep -x 'Noto Sans CJK JP'"), "") << "the Noto CJK fonts are installed";
  open("main", "open_panel_window", "panel");
  ASSERT_EQ(has("panel", test_id("tab-settings")), true);
  click_in_page(app(), "panel", test_id("tab-settings"));
  ASSERT_EQ(has("panel", test_id("language-select")), true);
  pick_language("End Up Up Up", "ja");
  for (const auto& label : kWindows) EXPECT_EQ(eval_until(label, "return [document.documentElement.dir, document.documentElement.lang]", json{"ltr", "ja"}), (json{"ltr", "ja"})) << label;

  // The Japanese texts are not in yet: a test-only string stands in for the heading's text.
  const std::string text = "設定とショートカット、日本語の表示";
  app().eval("panel", "document.querySelector('.settings-header h2').textContent = " + json(text).dump() + "; return null");

  // Each character drawn in the heading's own font stack comes out exactly as in Noto Sans CJK JP,
  // and unlike the empty box of a character that no font has; the heading's text is as wide as in
  // Noto alone. A stack that reached no Japanese font would draw boxes, or another font's shapes.
  json check = app().eval("panel", R"js(
    const h = document.querySelector('.settings-header h2');
    const stack = getComputedStyle(h).fontFamily;
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 48;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const draw = (ch, family) => {
      ctx.clearRect(0, 0, 48, 48);
      ctx.font = '32px ' + family;
      ctx.fillStyle = '#000';
      ctx.textBaseline = 'top';
      ctx.fillText(ch, 4, 4);
      return Array.from(ctx.getImageData(0, 0, 48, 48).data).join(',');
    };
    const box = draw('\u{10FFFD}', stack);
    const chars = [...h.textContent].filter((c) => c !== '、');
    const width = (family) => {
      const s = document.createElement('span');
      s.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;font-size:32px;font-family:' + family;
      s.textContent = h.textContent;
      document.body.append(s);
      const w = s.getBoundingClientRect().width;
      s.remove();
      return w;
    };
    return {
      stackNamesNoto: stack.includes('Noto Sans CJK JP'),
      asNoto: chars.filter((c) => draw(c, stack) !== draw(c, '"Noto Sans CJK JP"')),
      boxes: chars.filter((c) => draw(c, stack) === box),
      sameWidth: Math.abs(width(stack) - width('"Noto Sans CJK JP"')) < 0.5,
      notSerif: draw(chars[0], stack) !== draw(chars[0], '"Noto Serif CJK JP"'),
    };
  )js");
  EXPECT_EQ(check, (json{{"stackNamesNoto", true}, {"asNoto", json::array()}, {"boxes", json::array()}, {"sameWidth", true}, {"notSerif", true}}));
  screenshot("panel", "ja-panel");

  pick_language("Home Down", "en");
}

}  // namespace
}  // namespace dorv::gui
