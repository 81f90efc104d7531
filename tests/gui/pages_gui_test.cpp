// The pages inside the real program, on an X display with a window manager: every route loads
// from the embedded pages under the content security policy without a console error, its module
// loads on first use, windows share browser storage, and the main bar's buttons open and close
// their windows with the bar's active states following them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

using ::testing::HasSubstr;
using ::testing::Contains;
using ::testing::StartsWith;

class PagesGui : public GuiSuite<PagesGui> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {.artifacts = "pages"}; }
  static void started() {
    // The bar is in place once the page has sized the window to it and shown it again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      json main = app().request({{"op", "window"}, {"label", "main"}});
      if (main["visible"] == true && main["innerSize"] == json{{"width", 420}, {"height", 58}}) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    wait_bar_settled(app());
  }

  json call(const std::string& window, const std::string& command, const json& args = json::object()) {
    return app().call(window, command, args);
  }
  json describe(const std::string& label) { return app().describe(label); }
  json wait_window(const std::string& label, const std::string& key, const json& expected) {
    return app().wait_window(label, key, expected);
  }

  // Opens a window of ours on the route and waits for its page to be ready.
  void open_route(const std::string& label, const std::string& route) {
    app().request({{"op", "open_window"}, {"label", label}, {"url", "index.html#/" + route}, {"width", 360}, {"height", 240}});
    app().request({{"op", "wait_loaded"}, {"window", label}});
  }

  // The console's error lines the web process wrote since `from` (a length of the output).
  std::vector<std::string> console_errors(std::size_t from) {
    std::string out = app().output();
    std::vector<std::string> errors;
    std::istringstream lines(out.size() > from ? out.substr(from) : std::string());
    for (std::string line; std::getline(lines, line);)
      if (line.find("CONSOLE") != std::string::npos && line.find("ERROR") != std::string::npos) errors.push_back(line);
    return errors;
  }

  json pressed(const std::string& test_id) {
    return app().eval("main", "return document.querySelector('[data-testid=" + test_id + "]').getAttribute('aria-pressed')");
  }
};

struct RouteCase {
  std::string route;
  std::string view;  // the test id of what the route shows
};

TEST_F(PagesGui, EveryRouteLoadsFromTheEmbeddedPagesUnderThePolicyWithoutAConsoleError) {
  const std::vector<RouteCase> routes = {
      {"listen", "view-listen"},
      {"listenrail", "view-listenrail"},
      {"listentranscript", "view-listentranscript"},
      {"suggestions", "view-suggestions"},
      {"context", "view-context"},
      {"input", "view-input"},
      {"inputhistory", "view-inputhistory"},
      {"contexthistory", "view-contexthistory"},
      {"notes", "view-notes"},
      {"notesrail", "view-notesrail"},
      {"panel", "view-panel"},
      {"hubbrightness", "view-hubbrightness"},
      {"help", "help-window"},
      {"notch", ""},
      {"auth", "view-auth"},
      {"permissions", "view-permissions"},
      {"update", "view-update"},
      {"detached-note?noteId=n-1", "view-detached-note"},
  };
  std::size_t from = app().output().size();
  int n = 0;
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    std::string label = "probe-" + std::to_string(++n);
    open_route(label, r.route);
    EXPECT_EQ(app().eval(label, "return location.href"), "app://localhost/index.html#/" + r.route);
    // The page's own view is there and no error screen took its place.
    if (!r.view.empty()) {
      EXPECT_EQ(app().eval_until(label, "return !!document.querySelector('[data-testid=\"" + r.view + "\"]')", true), true);
    }
    EXPECT_EQ(app().eval(label, "return document.querySelectorAll('[role=alert]').length"), 0);
    // The document came with its policy.
    json policy = app().eval(label, "const r = await fetch(location.href); return r.headers.get('content-security-policy')");
    ASSERT_TRUE(policy.is_string());
    EXPECT_THAT(policy.get<std::string>(), HasSubstr("script-src 'self'"));
  }
  EXPECT_THAT(console_errors(from), ::testing::IsEmpty());

  // The policy is in force: a script written into the page does not run, and says why.
  json inline_script = app().eval("probe-1", R"JS(
    const refused = new Promise((resolve) => document.addEventListener("securitypolicyviolation",
      (e) => resolve(e.violatedDirective), { once: true }));
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.head.appendChild(s);
    return { ran: window.__inlineRan === true, directive: await refused };)JS");
  EXPECT_EQ(inline_script["ran"], false);
  EXPECT_THAT(inline_script["directive"].get<std::string>(), HasSubstr("script-src"));
}

TEST_F(PagesGui, AFeaturePageIsAModuleOfItsOwnLoadedWhenItsRouteIsShown) {
  // The bar's document names only its boot script, its entry module and the default language's
  // texts; the entry module reaches each feature page through a dynamic import alone.
  json bar = app().eval("main", R"JS(
    const urls = [...document.querySelectorAll("script[src], link[rel=modulepreload]")].map((e) => new URL(e.src || e.href).pathname);
    const entry = urls.find((u) => u.startsWith("/assets/index-"));
    const text = await (await fetch(entry)).text();
    const chunks = {};
    for (const name of ["listen", "notes", "panel", "input", "context", "detachedNote"]) {
      chunks[name] = {
        dynamic: new RegExp(`import\\("\\./${name}\\.entry-[\\w-]+\\.js"\\)`).test(text),
        elsewhere: text.replace(new RegExp(`import\\("\\./${name}\\.entry-[\\w-]+\\.js"\\)`, "g"), "").includes(`./${name}.entry-`),
      };
    }
    return { urls, chunks };)JS");
  ASSERT_EQ(bar["urls"].size(), 3u) << bar;
  std::vector<std::string> urls = bar["urls"];
  EXPECT_THAT(urls, Contains("/boot.js"));
  EXPECT_THAT(urls, Contains(StartsWith("/assets/index-")));
  EXPECT_THAT(urls, Contains(StartsWith("/assets/en-")));
  for (auto& [name, chunk] : bar["chunks"].items()) {
    EXPECT_EQ(chunk["dynamic"], true) << name;
    EXPECT_EQ(chunk["elsewhere"], false) << name;
  }
  // Shown, the route's module is fetched and renders its page.
  open_route("lazy-notes", "notes");
  EXPECT_EQ(app().eval_until("lazy-notes", "return !!document.querySelector('[data-testid=view-notes]')", true), true);
}

TEST_F(PagesGui, TwoWindowsShareStorageTheStorageEventAndTheBroadcastChannel) {
  open_route("share-a", "suggestions");
  open_route("share-b", "suggestions");
  app().eval("share-b", R"JS(
    window.__heard = Promise.all([
      // The pages' own stores write to the same storage: hear only this key.
      new Promise((resolve) => window.addEventListener("storage", (e) => {
        if (e.key === "shared-key") resolve({ key: e.key, value: e.newValue });
      })),
      new Promise((resolve) => { const c = new BroadcastChannel("dorv-test"); c.onmessage = (e) => resolve(e.data); }),
    ]);
    return null;)JS");
  app().eval("share-a", R"JS(
    localStorage.setItem("shared-key", "from a");
    new BroadcastChannel("dorv-test").postMessage({ hello: "b" });
    return null;)JS");
  json heard = app().eval("share-b", R"JS(
    const timeout = new Promise((resolve) => setTimeout(() => resolve("nothing heard"), 10000));
    return await Promise.race([window.__heard, timeout]);)JS");
  EXPECT_EQ(heard, json::parse(R"([{"key":"shared-key","value":"from a"},{"hello":"b"}])"));
  EXPECT_EQ(app().eval("share-b", "return localStorage.getItem('shared-key')"), "from a");
}

TEST_F(PagesGui, ThePagesWindowOperationsMoveSizeAndDescribeTheirOwnWindow) {
  open_route("ops", "suggestions");
  const std::string ops = "const w = window.__dorvWindow.currentWindow; ";
  // Physical pixels as given; logical ones times the window's scale.
  app().eval("ops", ops + "await w.setPosition(130, 140, 'physical'); await w.setSize(300, 200); return null;");
  double scale = describe("ops")["scaleFactor"].get<double>();
  json size = {{"width", static_cast<int>(300 * scale)}, {"height", static_cast<int>(200 * scale)}};
  EXPECT_EQ(wait_window("ops", "innerSize", size), size);
  EXPECT_EQ(wait_window("ops", "position", json{{"x", 130}, {"y", 140}}), (json{{"x", 130}, {"y", 140}}));
  // What the page reads back is what the window is.
  json read = app().eval("ops", ops + R"JS(
    const [inner, outer, position, scale, monitor, primary] = await Promise.all([w.innerSize(), w.outerSize(),
      w.outerPosition(), w.scaleFactor(), w.currentMonitor(), w.primaryMonitor()]);
    return { inner, outer, position, scale, monitor: monitor && monitor.size, primary: primary && primary.size };)JS");
  json d = describe("ops");
  EXPECT_EQ(read["inner"], d["innerSize"]);
  EXPECT_EQ(read["outer"], d["outerSize"]);
  EXPECT_EQ(read["position"], d["position"]);
  EXPECT_EQ(read["scale"], d["scaleFactor"]);
  EXPECT_EQ(read["monitor"], (json{{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(read["primary"], (json{{"width", 1920}, {"height", 1080}}));
  // The window lets the pointer through and takes no focus while asked to, and closes itself.
  json set = app().eval("ops", ops + "await w.setIgnoreCursorEvents(true); await w.setFocusable(false); "
                                     "await w.setIgnoreCursorEvents(false); await w.setFocusable(true); return 'ok';");
  EXPECT_EQ(set, "ok");
  app().request({{"op", "run_script"}, {"window", "ops"}, {"js", "window.__dorvWindow.currentWindow.close()"}});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    try {
      describe("ops");
    } catch (const std::runtime_error&) {
      gone = true;
    }
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(gone);
}

struct ButtonCase {
  std::string button;  // the bar button's test id
  std::string window;  // the window it opens and closes
  std::string view;    // what that window shows
};

TEST_F(PagesGui, TheBarsButtonsOpenAndCloseTheirWindowsAndShowWhichAreOpen) {
  xdotool("windowactivate --sync " + std::to_string(describe("main")["xid"].get<unsigned long>()) + " 2>/dev/null");
  screenshot("main", "main-bar");
  const std::vector<ButtonCase> buttons = {
      {"hub-listen", "listen", "view-listen"},
      {"hub-ask", "input", "view-input"},
      {"hub-vision", "context", "view-context"},
      {"hub-notes", "notes", "view-notes"},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.button);
    ASSERT_EQ(pressed(b.button), "false");
    click("main", b.button);
    ASSERT_EQ(wait_window(b.window, "visible", true), true);
    EXPECT_EQ(app().eval_until("main", "return document.querySelector('[data-testid=" + b.button + "]').getAttribute('aria-pressed')", "true"),
              "true");
    EXPECT_EQ(app().eval_until(b.window, "return !!document.querySelector('[data-testid=\"" + b.view + "\"]')", true), true);
    screenshot(b.window, b.window + "-window");
    click("main", b.button);
    EXPECT_EQ(wait_window(b.window, "visible", false), false);
    EXPECT_EQ(app().eval_until("main", "return document.querySelector('[data-testid=" + b.button + "]').getAttribute('aria-pressed')", "false"),
              "false");
  }
  // A window opened by anything but the bar (a shortcut does the same) lights its button, and one
  // click closes it.
  ASSERT_EQ(call("main", "open_input_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(wait_window("input", "visible", true), true);
  EXPECT_EQ(app().eval_until("main", "return document.querySelector('[data-testid=hub-ask]').getAttribute('aria-pressed')", "true"), "true");
  click("main", "hub-ask");
  EXPECT_EQ(wait_window("input", "visible", false), false);
  EXPECT_EQ(app().eval_until("main", "return document.querySelector('[data-testid=hub-ask]').getAttribute('aria-pressed')", "false"), "false");
}

}  // namespace
}  // namespace dorv::gui
