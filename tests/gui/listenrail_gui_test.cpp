// The listen rail inside the real program, on an X display with a window manager, against the
// stand-in web service: each panel's opening and closing ends on the frame the back end gives for
// it, the frames of an opening and pictures of it are kept, the rail keeps its place while the
// Listen window is dragged, the context panel makes the Listen window let clicks through and refuse
// the focus, and a preparation message gets the stand-in's streamed reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>

#include "gui/gui_suite.hpp"

// Last: Xlib's macros would rename words of the headers before it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace dorv::gui {
namespace {

using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
using namespace std::chrono_literals;

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};

// Whether the X server gives a window the pointer and the window manager may give it the focus.
struct InputState {
  bool takes_pointer = false;
  bool takes_focus = false;
};
InputState input_state(unsigned long xid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw std::runtime_error("cannot open the display");
  InputState out;
  int count = 0, ordering = 0;
  if (XRectangle* r = XShapeGetRectangles(d, xid, ShapeInput, &count, &ordering)) XFree(r);
  out.takes_pointer = count > 0;
  if (XWMHints* hints = XGetWMHints(d, xid)) {
    out.takes_focus = !(hints->flags & InputHint) || hints->input;
    XFree(hints);
  }
  XCloseDisplay(d);
  return out;
}

class ListenRailGui : public GuiSuite<ListenRailGui> {
 protected:
  friend GuiSuite;
  // Windows are placed from the bar's place: the bar first takes its own, in the middle.
  static GuiOptions options() { return {.service = true, .centred = true, .artifacts = "listenrail"}; }
  void SetUp() override {
    GuiSuite::SetUp();
    open_listen_and_rail();
  }

  void click(const std::string& id) { click_in_page(app(), "listenrail", test_id(id)); }
  void screenshot(const std::string& window, const fs::path& path) {
    app().request({{"op", "screenshot"}, {"window", window}, {"path", path.string()}});
  }

  // The window's frame in logical points, as the shell reports it.
  Frame frame(const std::string& label) {
    json d = app().describe(label);
    double s = d["scaleFactor"].get<double>();
    return {d["position"]["x"].get<double>() / s, d["position"]["y"].get<double>() / s, d["outerSize"]["width"].get<double>() / s,
            d["outerSize"]["height"].get<double>() / s};
  }
  Frame target(const std::string& content) {
    json r = app().call("listenrail", "get_listen_rail_target_rect", {{"content", content}});
    if (!r.contains("value") || !r["value"].is_object()) throw std::runtime_error("no target for " + content + ": " + r.dump());
    json v = r["value"];
    return {v["x"].get<double>(), v["y"].get<double>(), v["width"].get<double>(), v["height"].get<double>()};
  }
  static bool near(const Frame& a, const Frame& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 && std::abs(a.height - b.height) <= 1;
  }
  static std::string text(const Frame& f) {
    return std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.width) + "x" + std::to_string(f.height);
  }
  // Polls until the rail's frame is within a point of the back end's frame for the content; the
  // window manager may take its time over the last step.
  void expect_on_target(const std::string& content) {
    Frame want = target(content), got;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      got = frame("listenrail");
      if (near(got, want)) return;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << content << ": the rail is at " << text(got) << ", its frame is " << text(want);
  }

  // The page's own account: the content chosen and the panel shown (or gone, when compact).
  std::string settled_js(const std::string& content) {
    return "const v = document.querySelector('[data-testid=view-listenrail]'); return !!v && v.dataset.content === " + json(content).dump() +
           (content == "none" ? " && v.dataset.shown === 'none'" : " && v.dataset.visible === 'true'");
  }
  // A click on a content's button, then the page settled: on that content when it opens, compact
  // when it closes.
  void toggle(const std::string& content, bool opens) {
    click("rail-button-" + content);
    const std::string shown = opens ? content : "none";
    ASSERT_EQ(eval_until("listenrail", settled_js(shown), true), true)
        << content << ": the page shows " << app().eval("listenrail", "return { ...document.querySelector('[data-testid=view-listenrail]')?.dataset }").dump()
        << ", the window is " << app().describe("listenrail").dump();
  }
  void open(const std::string& content) { toggle(content, true); }
  void close(const std::string& content) { toggle(content, false); }

  void open_listen_and_rail() {
    ASSERT_EQ(app().call("main", "open_listen_window"), (json{{"value", nullptr}}));
    ASSERT_EQ(app().wait_window("listen", "visible", true), true);
    ASSERT_EQ(has("listen", "[data-testid=listen-start]"), true);
    ASSERT_EQ(app().call("listen", "open_listen_rail_window"), (json{{"value", nullptr}}));
    ASSERT_EQ(app().wait_window("listenrail", "visible", true), true);
    ASSERT_EQ(has("listenrail", "[data-testid=rail-button-listen]"), true);
    ASSERT_EQ(eval_until("listenrail", settled_js("none"), true), true) << "each test starts with the rail compact";
    expect_on_target("compact");
  }
};

TEST_F(ListenRailGui, EachOpeningAndClosingEndsOnTheBackEndsFrame) {
  for (std::string content : {"transcript", "history", "translate", "context"}) {
    open(content);
    expect_on_target(content);
    close(content);
    expect_on_target("compact");
  }
}

TEST_F(ListenRailGui, AnOpeningGrowsStepByStepAndIsKeptAsFramesAndPictures) {
  const Frame from = frame("listenrail"), to = target("history");
  click("rail-button-history");
  // Until the panel shows, the window's frame as it grows, and a picture now and then.
  std::vector<Frame> frames;
  int shots = 0;
  while (app().eval("listenrail", settled_js("history")) != true) {
    frames.push_back(frame("listenrail"));
    if (frames.size() % 4 == 1 && shots < 12) {
      char name[32];
      std::snprintf(name, sizeof name, "opening-%02d.png", shots++);
      screenshot("listenrail", artifacts() / name);
    }
    ASSERT_LT(frames.size(), 5000u) << "the panel never showed";
  }
  frames.push_back(frame("listenrail"));
  screenshot("listenrail", artifacts() / "opening-done.png");
  std::ofstream csv(artifacts() / "opening-frames.csv");
  csv << "x,y,width,height\n";
  for (const auto& f : frames) csv << f.x << "," << f.y << "," << f.width << "," << f.height << "\n";

  // The window went through sizes between the two frames, never past them, widening as it went.
  std::set<double> widths;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    widths.insert(frames[i].width);
    EXPECT_GE(frames[i].width, from.width - 1);
    EXPECT_LE(frames[i].width, to.width + 1);
    if (i > 0) {
      EXPECT_GE(frames[i].width, frames[i - 1].width - 1) << "frame " << i;
    }
  }
  EXPECT_GE(widths.size(), 3u) << "the opening was seen part way";
  EXPECT_TRUE(near(frames.back(), to)) << text(frames.back()) << " / " << text(to);
  EXPECT_GT(fs::file_size(artifacts() / "opening-done.png"), 200u);
  close("history");
}

TEST_F(ListenRailGui, WithAPanelOpenTheRailStaysBesideTheListenWindowWhileItIsDragged) {
  open("transcript");
  json at = app().describe("listen");
  const double mx = at["position"]["x"].get<double>() + 100, my = at["position"]["y"].get<double>() + 20;
  // The moves a pointer drag on the Listen window sends, in physical pixels.
  ASSERT_EQ(app().call("listen", "dock_drag_start", {{"window", "listen"}, {"mouseX", mx}, {"mouseY", my}}), (json{{"value", nullptr}}));
  for (int step = 1; step <= 10; ++step)
    ASSERT_EQ(app().call("listen", "dock_drag_move", {{"window", "listen"}, {"mouseX", mx - 20 * step}, {"mouseY", my + 25 * step}}),
              (json{{"value", nullptr}}));
  ASSERT_EQ(app().call("listen", "dock_drag_end", {{"window", "listen"}}), (json{{"value", nullptr}}));
  const json moved{{"x", at["position"]["x"].get<int>() - 200}, {"y", at["position"]["y"].get<int>() + 250}};
  ASSERT_EQ(app().wait_window("listen", "position", moved), moved);
  expect_on_target("transcript");
  const Frame listen = frame("listen"), rail = frame("listenrail");
  EXPECT_LT(rail.x + rail.width, listen.x) << "the rail is on the Listen window's left";
  screenshot("listenrail", artifacts() / "after-drag.png");
  close("transcript");
  expect_on_target("compact");
  ASSERT_EQ(app().call("main", "dock_reflow"), (json{{"value", nullptr}}));
}

TEST_F(ListenRailGui, WhileTheContextPanelIsOpenTheListenWindowLetsClicksThroughAndTakesNoFocus) {
  const unsigned long xid = app().describe("listen")["xid"].get<unsigned long>();
  ASSERT_TRUE(input_state(xid).takes_pointer);
  ASSERT_TRUE(input_state(xid).takes_focus);
  open("context");
  auto state = input_state(xid);
  for (int i = 0; i < 500 && (state.takes_pointer || state.takes_focus); ++i) {
    std::this_thread::sleep_for(10ms);
    state = input_state(xid);
  }
  EXPECT_FALSE(state.takes_pointer);
  EXPECT_FALSE(state.takes_focus);
  close("context");
  for (int i = 0; i < 500 && !(state.takes_pointer && state.takes_focus); ++i) {
    std::this_thread::sleep_for(10ms);
    state = input_state(xid);
  }
  EXPECT_TRUE(state.takes_pointer);
  EXPECT_TRUE(state.takes_focus);
}

TEST_F(ListenRailGui, APreparationMessageGetsTheStandInsStreamedReply) {
  const std::string reply = R"({"message":"Do you have the job posting?","status":"needs_input","choices":["I have the job posting","I don't have it"]})";
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < reply.size(); i += 12) pieces.push_back(reply.substr(i, 12));
  service().clear_received();
  service().route("POST", "/api/ai/openai/stream", Reply::openai_chat(pieces, json{{"total_tokens", 30}}));
  open("context");
  ASSERT_EQ(has("listenrail", "[data-testid=chat-input]"), true);
  app().eval("listenrail",
             "const box = document.querySelector('[data-testid=chat-input]'); box.value = 'A senior engineer interview at Acme';"
             "box.dispatchEvent(new Event('input', { bubbles: true })); return null");
  ASSERT_EQ(eval_until("listenrail", "return !document.querySelector('[data-testid=chat-send]').disabled", true), true);
  click("chat-send");
  EXPECT_EQ(eval_until("listenrail",
                       "return [...document.querySelectorAll('[data-testid=chat-messages] [data-from=assistant]')].map((m) => m.textContent).at(-1)",
                       "Do you have the job posting?"),
            "Do you have the job posting?");
  EXPECT_EQ(eval_until("listenrail", "return [...document.querySelectorAll('[data-testid=chat-suggestions] button')].map((b) => b.textContent)",
                       json::array({"I have the job posting", "I don't have it"})),
            json::array({"I have the job posting", "I don't have it"}));
  auto asked = service().received("/api/ai/openai/stream");
  ASSERT_EQ(asked.size(), 1u);
  json messages = asked[0].json_body()["messages"];
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_THAT(messages[0]["content"].get<std::string>(), ::testing::StartsWith("You help the user prepare context for Dorv's Listen mode."));
  EXPECT_EQ(messages[2], (json{{"role", "user"}, {"content", "A senior engineer interview at Acme"}}));
  screenshot("listenrail", artifacts() / "preparation-reply.png");
  close("context");
}

}  // namespace
}  // namespace dorv::gui
