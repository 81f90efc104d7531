// The real program on its own X display with a window manager, at scale factors 1 and 2: the
// listen panel docks below the main bar, follows it when the user drags the bar, carries the
// panel hints, and hides and shows with the bar.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "gui/gui_suite.hpp"
// Last: Xlib's macros would rename words of the headers above.
#include "gui/window_manager_probe.hpp"

namespace dorv::gui {
namespace {

struct Scale {
  int factor;
  std::string screen;
};
void PrintTo(const Scale& s, std::ostream* os) { *os << "scale " << s.factor; }

class WindowsGui : public GuiSuite<WindowsGui, Lifetime::test, ::testing::TestWithParam<Scale>> {
 protected:
  friend GuiSuite;
  // The bar is shown once it is in its place; the window manager may place it after the page is ready.
  GuiOptions options() const {
    return {.screen = GetParam().screen,
            .env = {"GDK_SCALE=" + std::to_string(GetParam().factor)},
            .bridge = true,
            .centred = true,
            .scale = GetParam().factor};
  }
  // Framed by the window manager too, which a drag of the bar needs.
  void started() { wait_map_state(app(), "main", "IsViewable"); }

  json call(const std::string& window, const std::string& command, const json& args = json::object()) {
    return app().call(window, command, args);
  }
  json describe(const std::string& label) { return app().describe(label); }
  // The end of the program's log, for a failure that depends on what the program did meanwhile.
  std::string log_tail() const {
    std::string log = app().log_file();
    return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  }
  json wait_window(const std::string& label, const std::string& key, const json& expected,
                   std::chrono::seconds limit = std::chrono::seconds(20)) {
    return app().wait_window(label, key, expected, limit);
  }

  static json at(int x, int y) { return {{"x", x}, {"y", y}}; }
};

TEST_P(WindowsGui, TheListenPanelDocksFollowsTheBarAndHidesWithIt) {
  const int s = GetParam().factor;
  auto main = describe("main");
  ASSERT_EQ(main["scaleFactor"], s);
  const int mx = main["position"]["x"], my = main["position"]["y"];
  const int mw = main["outerSize"]["width"], mh = main["outerSize"]["height"];

  // Opened: it tells the bar once it is shown, docked 10 below it with room for the rail.
  app().eval("main", R"JS(
    window.__shown = new Promise((resolve) => window.__dorvPage.listen("window-visibility-changed", (p) => {
      if (p.window === "listen" && p.visible) resolve(p);
    }));
    return null;)JS");
  ASSERT_EQ(call("main", "open_listen_window"), (json{{"value", nullptr}}));
  EXPECT_EQ(app().eval("main", "return await window.__shown"), (json{{"window", "listen"}, {"visible", true}}));
  const int lx = mx + mw / 2 + (-(58 + 600) / 2 + 58) * s, ly = my + mh + 10 * s;
  EXPECT_EQ(wait_window("listen", "position", at(lx, ly)), at(lx, ly)) << describe("main") << describe("listen") << main;
  auto listen = describe("listen");
  EXPECT_EQ(listen["outerSize"], (json{{"width", 600 * s}, {"height", 400 * s}}));

  // What the window manager was told: above, on every desktop, outside taskbar and pager.
  std::string xid = std::to_string(listen["xid"].get<unsigned long>());
  std::string props = output_of("xprop -id " + xid + " _NET_WM_STATE _NET_WM_DESKTOP _NET_WM_WINDOW_TYPE");
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << props;
  // openbox keeps a window on every desktop by desktop number, not by the sticky state.
  EXPECT_TRUE(props.find("_NET_WM_STATE_STICKY") != std::string::npos ||
              props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295") != std::string::npos)
      << props;
  EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << props;

  // A window manager that has focused nothing yet takes the first press for focusing: the bar is
  // made the active window first, and --sync waits until it is.
  xdotool("windowactivate --sync " + std::to_string(main["xid"].get<unsigned long>()) + " 2>/dev/null");
  WindowManagerProbe probe;
  // The user drags the bar with the window manager (Alt and the left button); each step waits
  // for the bar to get there, as each motion moves it relative to the press.
  const int px = mx + 40, py = my + 20;  // the pointer, in the screen's own (physical) pixels
  auto step_to = [&](int step) { return at(mx - 30 * step * s, my - 20 * step * s); };
  xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py));
  xdotool("keydown alt");
  xdotool("mousedown 1");
  // Past the drag threshold: the window manager starts the move and follows the next motions.
  // It merges the motions waiting in its queue into the last one, and the motion that starts a
  // move moves nothing: the next motion goes once it has handled this one and holds the move.
  xdotool("mousemove " + std::to_string(px - 10) + " " + std::to_string(py));
  probe.sync();
  ASSERT_TRUE(probe.moving()) << "the window manager did not start moving the bar" << describe("main") << main
                              << output_of("xwininfo -id " + std::to_string(main["xid"].get<unsigned long>()))
                              << output_of("xdotool getactivewindow getmouselocation");
  for (int step = 1; step <= 3; ++step) {
    xdotool("mousemove " + std::to_string(px - 30 * step * s) + " " + std::to_string(py - 20 * step * s));
    ASSERT_EQ(wait_window("main", "position", step_to(step)), step_to(step))
        << output_of("xwininfo -id " + std::to_string(main["xid"].get<unsigned long>()) + " | grep Absolute")
        << log_tail();
  }
  xdotool("mouseup 1");
  xdotool("keyup alt");
  probe.sync();
  EXPECT_FALSE(probe.moving());
  EXPECT_EQ(wait_window("listen", "position", at(lx - 90 * s, ly - 60 * s)), at(lx - 90 * s, ly - 60 * s));

  // Hiding the bar hides its docked panel; showing it brings the panel back.
  ASSERT_EQ(app().eval_until("listen", "return typeof window.__dorvPage?.invoke", "function", std::chrono::seconds(30)),
            "function");
  app().eval("listen", R"JS(
    window.__moves = [];
    await window.__dorvPage.listenToCurrentWindow("window:moved", (p) => window.__moves.push(p));
    return null;)JS");
  ASSERT_EQ(call("main", "plugin:window|hide"), (json{{"value", nullptr}}));
  EXPECT_EQ(wait_window("listen", "visible", false), false);
  EXPECT_EQ(output_of("xwininfo -id " + xid + " | grep 'Map State'"), "  Map State: IsUnMapped\n");
  ASSERT_EQ(call("listen", "plugin:window|show", {{"label", "main"}}), (json{{"value", nullptr}}));
  EXPECT_EQ(wait_window("listen", "visible", true), true);
  EXPECT_EQ(wait_window("listen", "position", at(lx - 90 * s, ly - 60 * s)), at(lx - 90 * s, ly - 60 * s));
  // Shown again where it was, the panel reports no move: the window manager's move afterwards is
  // heard after every report before it.
  xdotool("windowmove " + xid + " " + std::to_string(100 * s) + " " + std::to_string(120 * s));
  const json marker = at(100 * s, 120 * s);
  EXPECT_EQ(app().eval_until("listen", "return window.__moves", json::array({marker}), std::chrono::seconds(20)),
            json::array({marker}));

  // The user cannot resize the panel, the program can: the size hints go with the new size, and
  // the dock lays the narrower panel out again.
  // After the page's own first fit, which would put back the height it fits.
  ASSERT_EQ(app().eval_until("listen", "return document.documentElement.dataset.firstFit ?? null", "done", std::chrono::seconds(30)),
            "done");
  ASSERT_EQ(call("listen", "plugin:window|set_size", {{"width", 500}, {"height", 300}}), (json{{"value", nullptr}}));
  const json small{{"width", 500 * s}, {"height", 300 * s}};
  EXPECT_EQ(wait_window("listen", "outerSize", small), small);
  std::string hints = output_of("xprop -id " + xid + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: " + std::to_string(500 * s) + " by " + std::to_string(300 * s)), std::string::npos)
      << hints;
  EXPECT_NE(hints.find("maximum size: " + std::to_string(500 * s) + " by " + std::to_string(300 * s)), std::string::npos)
      << hints;
  ASSERT_EQ(call("main", "dock_reflow"), (json{{"value", nullptr}}));
  const json narrow = at(mx - 90 * s + mw / 2 + (-(58 + 500) / 2 + 58) * s, ly - 60 * s);
  EXPECT_EQ(wait_window("listen", "position", narrow), narrow);
}

// The settings overlay puts the listen panel away while it is open and gives it back on close.
TEST_P(WindowsGui, TheSettingsOverlayHidesListenAndClosingItBringsListenBack) {
  app().eval("main", R"JS(
    window.__seen = [];
    window.__dorvPage.listen("window-visibility-changed", (p) => window.__seen.push(p.window + ":" + p.visible));
    return null;)JS");
  ASSERT_EQ(call("main", "open_listen_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(wait_window("listen", "visible", true), true);

  ASSERT_EQ(call("main", "open_panel_window"), (json{{"value", nullptr}}));
  EXPECT_EQ(wait_window("panel", "visible", true), true);
  EXPECT_EQ(wait_window("listen", "visible", false), false);
  std::string listen_xid = std::to_string(describe("listen")["xid"].get<unsigned long>());
  EXPECT_EQ(output_of("xwininfo -id " + listen_xid + " | grep 'Map State'"), "  Map State: IsUnMapped\n");
  // Centred on the bar, 10 below it.
  auto main = describe("main");
  const int s = GetParam().factor;
  const json placed = at(main["position"]["x"].get<int>() + (main["outerSize"]["width"].get<int>() - 900 * s) / 2,
                         main["position"]["y"].get<int>() + main["outerSize"]["height"].get<int>() + 10 * s);
  EXPECT_EQ(wait_window("panel", "position", placed), placed);

  ASSERT_EQ(call("main", "close_panel_window"), (json{{"value", nullptr}}));
  EXPECT_EQ(wait_window("panel", "visible", false), false);
  EXPECT_EQ(wait_window("listen", "visible", true), true);
  EXPECT_EQ(app().eval_until("main", "return window.__seen.slice(-2)", json{"panel:false", "listen:true"}),
            (json{"panel:false", "listen:true"}));
}

// A detached note window is an ordinary window placed by the window manager, closed for good.
TEST_P(WindowsGui, ADetachedNoteWindowOpensWhereTheWindowManagerPutsItAndClosesForGood) {
  const int s = GetParam().factor;
  json args{{"noteId", "note-1"}, {"title", "Stand-up"}, {"width", 420}, {"height", 300}};
  ASSERT_EQ(call("main", "open_detached_note_window", args), (json{{"value", nullptr}}));
  const std::string label = "detached-note-note-1";
  ASSERT_EQ(wait_window(label, "visible", true), true);
  const json size{{"width", 420 * s}, {"height", 300 * s}};
  EXPECT_EQ(wait_window(label, "innerSize", size), size);
  auto note = describe(label);
  std::string xid = std::to_string(note["xid"].get<unsigned long>());
  // Mapped by the window manager, on the screen, and not a panel: an ordinary window type.
  EXPECT_EQ(output_of("xwininfo -id " + xid + " | grep 'Map State'"), "  Map State: IsViewable\n");
  const int x = note["position"]["x"], y = note["position"]["y"];
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + 420 * s, note["monitor"]["width"].get<int>());
  std::string type = output_of("xprop -id " + xid + " _NET_WM_WINDOW_TYPE");
  EXPECT_EQ(type.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << type;

  // Opening it again keeps the one window.
  ASSERT_EQ(call("main", "open_detached_note_window", args), (json{{"value", nullptr}}));
  EXPECT_EQ(describe(label)["xid"], note["xid"]);

  ASSERT_EQ(call("main", "close_detached_note_window", {{"noteId", "note-1"}}), (json{{"value", nullptr}}));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    try {
      describe(label);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const std::runtime_error&) {
      gone = true;
    }
  }
  EXPECT_TRUE(gone) << "the program still lists the window";
  // And the X window itself is destroyed, not only unmapped.
  std::string x_state;
  while (std::chrono::steady_clock::now() < deadline) {
    x_state = output_of("xwininfo -id " + xid + " >/dev/null 2>&1 && echo exists || echo destroyed");
    if (x_state == "destroyed\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(x_state, "destroyed\n");
}

// The opacity slider is a child of the main bar: the window manager moves the bar, the slider
// moves along.
TEST_P(WindowsGui, TheBrightnessWindowFollowsTheMainBar) {
  const int s = GetParam().factor;
  ASSERT_EQ(call("main", "open_hub_brightness_window", {{"contentCenterY", 29}}), (json{{"value", nullptr}}));
  ASSERT_EQ(wait_window("hubbrightness", "visible", true), true);
  auto main = describe("main");
  const int mx = main["position"]["x"], my = main["position"]["y"];
  const int mw = main["outerSize"]["width"];
  const json beside = at(mx + mw + 4 * s, my + 9 * s);
  EXPECT_EQ(wait_window("hubbrightness", "position", beside), beside);

  xdotool("windowmove " + std::to_string(main["xid"].get<unsigned long>()) + " " + std::to_string(mx - 100 * s) + " " +
          std::to_string(my + 50 * s));
  ASSERT_EQ(wait_window("main", "position", at(mx - 100 * s, my + 50 * s)), at(mx - 100 * s, my + 50 * s));
  const json moved = at(mx + mw + 4 * s - 100 * s, my + 9 * s + 50 * s);
  EXPECT_EQ(wait_window("hubbrightness", "position", moved), moved);
}

// The page's animation frame: the differences it sends apply to where the window is now, in one
// move and resize, with the top edge kept while the height grows.
TEST_P(WindowsGui, TheAtomicFrameMovesAndResizesTheCallingWindow) {
  const int s = GetParam().factor;
  auto main = describe("main");
  const int mx = main["position"]["x"], my = main["position"]["y"];
  const int mw = main["outerSize"]["width"], mh = main["outerSize"]["height"];
  json args{{"fromX", 0}, {"fromY", 0}, {"fromHeight", mh / s}, {"x", -50}, {"y", 20}, {"width", mw / s},
            {"height", mh / s + 100}};
  ASSERT_EQ(call("main", "set_window_frame_atomic", args), (json{{"value", nullptr}}));
  EXPECT_EQ(wait_window("main", "position", at(mx - 50 * s, my + 20 * s)), at(mx - 50 * s, my + 20 * s));
  const json taller{{"width", mw}, {"height", mh + 100 * s}};
  EXPECT_EQ(wait_window("main", "outerSize", taller), taller);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowsGui,
                         ::testing::Values(Scale{1, "1920x1680x24"}, Scale{2, "3840x3360x24"}),
                         [](const auto& info) { return "scale" + std::to_string(info.param.factor); });

}  // namespace
}  // namespace dorv::gui
