// The real program with a window manager, where the window manager is the point: its close of
// every kind of window, the frames it reports to the windows' pages, one change per atomic frame,
// and a history window that follows its owner's height.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "gui/gui_suite.hpp"
// Last: Xlib's macros would rename words of the headers above.
#include <X11/Xlib.h>

namespace dorv::gui {
namespace {

using namespace std::chrono_literals;

// The configure events of one X window ("x,y wxh"), selected before the constructor returns.
class ConfigureRecorder {
 public:
  explicit ConfigureRecorder(unsigned long window) : display_(XOpenDisplay(nullptr)), window_(window) {
    if (!display_) throw std::runtime_error("no X display");
    XSelectInput(display_, window_, StructureNotifyMask);
    XSync(display_, False);
  }
  ~ConfigureRecorder() { XCloseDisplay(display_); }
  // Reads the events until `wanted` was among them or the limit passed; all of them.
  std::vector<std::string> until(const std::string& wanted, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      XSync(display_, False);
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != ConfigureNotify) continue;
        const auto& c = event.xconfigure;
        seen_.push_back(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
                        std::to_string(c.height));
      }
      if (std::find(seen_.begin(), seen_.end(), wanted) != seen_.end() || std::chrono::steady_clock::now() > deadline)
        return seen_;
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  Display* display_;
  unsigned long window_;
  std::vector<std::string> seen_;
};

class WindowManagerGui : public GuiSuite<WindowManagerGui, Lifetime::test> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {.screen = "1920x1680x24", .bridge = true, .centred = true}; }

  json call(const std::string& window, const std::string& command, const json& args = json::object()) {
    return app().call(window, command, args);
  }
  void open(const std::string& command, const std::string& label, const json& args = json::object()) {
    ASSERT_EQ(call("main", command, args), (json{{"value", nullptr}})) << command;
    ASSERT_EQ(app().wait_window(label, "visible", true), true) << label;
  }
  bool exists(const std::string& label) {
    try {
      app().describe(label);
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  unsigned long xid(const std::string& label) { return app().describe(label)["xid"].get<unsigned long>(); }
  static std::string hex(unsigned long id) {
    std::ostringstream out;
    out << "0x" << std::hex << id;
    return out.str();
  }
  // Asks the window manager to close the window, as Alt+F4 or a taskbar does, once it manages it.
  void close_by_window_manager(const std::string& label) {
    unsigned long id = xid(label);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!managed(id) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(managed(id)) << label << " " << output_of("wmctrl -l");
    ASSERT_EQ(std::system(("wmctrl -i -c " + hex(id)).c_str()), 0);
  }
  // The window manager's frame around a window: the window whose configure events show what the
  // screen shows.
  static unsigned long frame_of(unsigned long id) {
    std::string tree = output_of("xwininfo -tree -id " + std::to_string(id));
    std::smatch m;
    if (!std::regex_search(tree, m, std::regex("Parent window id: (0x[0-9a-f]+)"))) return 0;
    return std::stoul(m[1].str(), nullptr, 16);
  }
};

// Each kind closed through the window manager. The requests reach the program in order, so once
// a later window is hidden the close of an earlier one has been refused.
TEST_F(WindowManagerGui, TheWindowManagersCloseHidesPanelsTheirOwnWayAndDestroysOnlyDetachedNotes) {
  app().eval("main", R"JS(
    window.__seen = [];
    window.__dorvPage.listen("window-visibility-changed", (p) => window.__seen.push(p.window + ":" + p.visible));
    return null;)JS");
  auto seen = [&](const std::string& entry) {
    return app().eval_until("main", "return window.__seen.includes(" + json(entry).dump() + ")", true);
  };

  open("open_listen_window", "listen");
  open("open_listen_rail_window", "listenrail");
  open("open_listen_transcript_window", "listentranscript");
  close_by_window_manager("main");
  close_by_window_manager("listentranscript");
  EXPECT_EQ(app().wait_window("listentranscript", "visible", false), false);
  EXPECT_EQ(app().describe("main")["visible"], true);
  close_by_window_manager("listenrail");
  EXPECT_EQ(app().wait_window("listenrail", "visible", false), false);
  open("open_listen_rail_window", "listenrail");
  close_by_window_manager("listen");
  EXPECT_EQ(app().wait_window("listen", "visible", false), false);
  EXPECT_EQ(seen("listen:false"), true);
  EXPECT_EQ(app().wait_window("listenrail", "visible", false), false) << "its rail goes with it";

  for (std::string kind : {"input", "context"}) {
    SCOPED_TRACE(kind);
    open("open_" + kind + "_window", kind);
    open("open_" + kind + "_history_window", kind + "history");
    close_by_window_manager(kind + "history");
    EXPECT_EQ(app().wait_window(kind + "history", "visible", false), false);
    close_by_window_manager(kind);
    EXPECT_EQ(app().wait_window(kind, "visible", false), false);
    EXPECT_EQ(seen(kind + ":false"), true);
  }

  open("open_hub_brightness_window", "hubbrightness", {{"contentCenterY", 29}});
  close_by_window_manager("hubbrightness");
  EXPECT_EQ(app().wait_window("hubbrightness", "visible", false), false);

  open("open_listen_window", "listen");
  for (std::string overlay : {"panel", "notes", "help"}) {
    SCOPED_TRACE(overlay);
    open("open_" + overlay + "_window", overlay);
    if (overlay == "notes") {
      open("open_notes_rail_window", "notesrail");
      close_by_window_manager("notesrail");
      EXPECT_EQ(app().wait_window("notesrail", "visible", false), false);
    }
    EXPECT_EQ(app().wait_window("listen", "visible", false), false);
    close_by_window_manager(overlay);
    EXPECT_EQ(app().wait_window(overlay, "visible", false), false);
    EXPECT_EQ(seen(overlay + ":false"), true);
    EXPECT_EQ(app().wait_window("listen", "visible", true), true) << "the overlay gave listen back";
  }
  // The dock still finds the bar.
  EXPECT_EQ(call("main", "dock_reflow"), (json{{"value", nullptr}}));

  open("open_detached_note_window", "detached-note-n1", {{"noteId", "n1"}, {"title", "N"}, {"width", 400}, {"height", 300}});
  close_by_window_manager("detached-note-n1");
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (exists("detached-note-n1") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(exists("detached-note-n1"));
  EXPECT_TRUE(exists("main"));
  EXPECT_TRUE(exists("listen"));
}

// A page hears its own window's moves, resizes and focus changes as the window manager reports
// them, whoever asked for the change.
TEST_F(WindowManagerGui, AWindowsPageHearsItsMovesResizesAndFocus) {
  open("open_listen_window", "listen");
  ASSERT_EQ(app().eval_until("listen", "return typeof window.__dorvPage?.invoke", "function", 30s), "function");
  app().eval("listen", R"JS(
    window.__events = [];
    for (const name of ["window:moved", "window:resized", "window:focused"])
      await window.__dorvPage.listenToCurrentWindow(name, (p) => window.__events.push(name + " " + JSON.stringify(p)));
    return null;)JS");
  auto heard = [&](const std::string& entry) {
    return app().eval_until("listen", "return window.__events.includes(" + json(entry).dump() + ")", true);
  };
  // Moved by the window manager: the outer position in physical pixels.
  xdotool("windowmove " + std::to_string(xid("listen")) + " 300 500");
  EXPECT_EQ(heard(R"(window:moved {"x":300,"y":500})"), true) << app().eval("listen", "return window.__events");
  // Resized by the program: the inner size.
  ASSERT_EQ(call("listen", "plugin:window|set_size", {{"width", 500}, {"height", 300}}), (json{{"value", nullptr}}));
  EXPECT_EQ(heard(R"(window:resized {"width":500,"height":300})"), true) << app().eval("listen", "return window.__events");
  xdotool("windowactivate --sync " + std::to_string(xid("listen")) + " 2>/dev/null");
  EXPECT_EQ(heard(R"(window:focused {"focused":true})"), true) << app().eval("listen", "return window.__events");
  xdotool("windowactivate --sync " + std::to_string(xid("main")) + " 2>/dev/null");
  EXPECT_EQ(heard(R"(window:focused {"focused":false})"), true) << app().eval("listen", "return window.__events");
}

// An Ask window 300 points high gives a 300-high history window; grown to 700, its history
// window follows up to 500.
TEST_F(WindowManagerGui, AHistoryWindowFollowsItsOwnersHeight) {
  open("open_input_window", "input");
  ASSERT_EQ(app().eval_until("input", "return typeof window.__dorvPage?.invoke", "function", 30s), "function");
  // The Ask page fits its window to what it shows once after it mounts, which can land after a
  // size set here: a size the page replaced is set again, until owner and history hold theirs.
  auto owner_at = [&](int height, const json& history) {
    const json owner{{"width", 600}, {"height", height}};
    auto deadline = std::chrono::steady_clock::now() + 20s;
    json seen;
    while (std::chrono::steady_clock::now() < deadline) {
      if (app().describe("input")["innerSize"] != owner)
        EXPECT_EQ(call("input", "plugin:window|set_size", owner), (json{{"value", nullptr}}));
      if (app().wait_window("input", "innerSize", owner, 5s) != owner) continue;
      if (history.is_null()) return json(true);
      seen = app().wait_window("inputhistory", "innerSize", history, 5s);
      if (seen == history && app().describe("input")["innerSize"] == owner) return seen;
    }
    return seen;
  };
  ASSERT_EQ(owner_at(300, nullptr), true);
  open("open_input_history_window", "inputhistory");
  const json history_low{{"width", 320}, {"height", 300}};
  EXPECT_EQ(owner_at(300, history_low), history_low);
  const json history_high{{"width", 320}, {"height", 500}};
  EXPECT_EQ(owner_at(700, history_high), history_high);
}

// Every configure of the frame during atomic frames shows a frame the page asked for: never the
// new place with the old size, nor the reverse. The frames grow, and a fixed-size window's new size
// hints alone already resize it where it is.
TEST_F(WindowManagerGui, AnAtomicFrameReachesTheScreenAsOneChange) {
  auto main = app().describe("main");
  const int x0 = main["position"]["x"], y0 = main["position"]["y"];
  const int w0 = main["outerSize"]["width"], h0 = main["outerSize"]["height"];
  unsigned long frame = frame_of(xid("main"));
  ASSERT_NE(frame, 0ul);
  ConfigureRecorder recorder(frame);

  std::set<std::string> asked{std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(w0) + "x" +
                              std::to_string(h0)};
  int x = x0, y = y0, h = h0;
  for (int step = 1; step <= 4; ++step) {
    json args{{"fromX", x - x0}, {"fromY", y - y0}, {"fromHeight", h}, {"x", x - x0 - 40}, {"y", y - y0 + 30},
              {"width", w0}, {"height", h + 60}};
    ASSERT_EQ(call("main", "set_window_frame_atomic", args), (json{{"value", nullptr}}));
    x -= 40;
    y += 30;
    // The top edge moves by the page's y; the taller frame keeps it there.
    h += 60;
    asked.insert(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w0) + "x" + std::to_string(h));
    const json at{{"x", x}, {"y", y}};
    const json size{{"width", w0}, {"height", h}};
    ASSERT_EQ(app().wait_window("main", "position", at), at);
    ASSERT_EQ(app().wait_window("main", "outerSize", size), size);
  }
  // The last frame reached the screen: its configure is among those recorded.
  const std::string last = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w0) + "x" + std::to_string(h);
  auto recorded = recorder.until(last, 20s);
  ASSERT_NE(std::find(recorded.begin(), recorded.end(), last), recorded.end()) << ::testing::PrintToString(recorded);
  int seen = 0;
  for (const auto& frame_seen : recorded) {
    ++seen;
    EXPECT_TRUE(asked.contains(frame_seen)) << frame_seen << " is none of the frames asked for";
  }
  EXPECT_GE(seen, 4);
}

// The settings overlay shown again at its kept place below the bar: where that place fits the
// screen it is put back there, wherever the window manager framed it; where the overlay would
// hang off the screen's foot, the window manager keeps it on screen and the program follows.
TEST_F(WindowManagerGui, AnOverlayShownAgainIsAtItsPlaceOrWhereTheWindowManagerKeepsItOnScreen) {
  open("open_panel_window", "panel");
  const json main_at = app().describe("main")["position"];
  const json below{{"x", main_at["x"].get<int>() + (420 - 900) / 2}, {"y", main_at["y"].get<int>() + 58 + 10}};
  ASSERT_EQ(app().wait_window("panel", "position", below), below);
  wait_map_state(app(), "panel", "IsViewable");
  struct Case {
    const char* name;
    int bar_y;  // where the bar is moved before the overlay is opened again
    bool fits;
  };
  for (const Case& c : {Case{"fits", 100, true}, Case{"hangs off the foot", 1680 - 58 - 200, false}, Case{"fits again", 300, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(call("main", "close_panel_window"), (json{{"value", nullptr}}));
    wait_map_state(app(), "panel", "IsUnMapped");
    ASSERT_EQ(call("main", "plugin:window|set_position", {{"x", main_at["x"]}, {"y", c.bar_y}}), (json{{"value", nullptr}}));
    const json bar_at{{"x", main_at["x"]}, {"y", c.bar_y}};
    ASSERT_EQ(app().wait_window("main", "position", bar_at), bar_at);
    open("open_panel_window", "panel");
    wait_map_state(app(), "panel", "IsViewable");
    const json asked{{"x", below["x"]}, {"y", c.bar_y + 58 + 10}};
    if (c.fits) {
      EXPECT_EQ(app().wait_window("panel", "position", asked), asked);
    } else {
      // Settled where the window manager keeps it: the whole overlay on the screen.
      json at = app().wait_window("panel", "position", json{{"x", below["x"]}, {"y", 1680 - 600}});
      EXPECT_LE(at["y"].get<int>() + 600, 1680) << at.dump();
    }
    // The program's place is the one X has.
    json panel = app().describe("panel");
    EXPECT_EQ(page_origin(panel), std::make_pair(panel["position"]["x"].get<int>(), panel["position"]["y"].get<int>()));
  }
}

}  // namespace
}  // namespace dorv::gui
