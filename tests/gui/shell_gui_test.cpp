// The real program under Xvfb: the main window and its page, the page bridge, events, the page
// scheme, window queries and a second launch carrying a deep link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// On the display the tests run on, without a window manager; the home is the suite's folder.
class ShellGui : public GuiSuite<ShellGui> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {.screen = "", .home = ""}; }
  static void started() { bar_ = wait_for_bar(); }
  // The page hides the main window, sizes it to the bar and shows it again after the bar's first
  // paint; the window's state settles once that is done.
  static json wait_for_bar() { return wait_for_bar(app()); }
  static json wait_for_bar(RunningApp& app) {
    json window;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      window = app.request({{"op", "window"}, {"label", "main"}});
      if (window["visible"] == true && window["innerSize"] == json{{"width", 420}, {"height", 58}}) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } while (std::chrono::steady_clock::now() < deadline);
    return window;
  }

  json call(const std::string& window, const std::string& command, const json& args = json::object()) {
    return app().call(window, command, args);
  }

  static inline json bar_;
};

TEST_F(ShellGui, MainWindowBecomesTheBarOnceThePageLoaded) {
  EXPECT_EQ(app().eval("main", "return location.href"), "app://localhost/index.html");
  EXPECT_TRUE(bar_["visible"].get<bool>());
  EXPECT_EQ(bar_["innerSize"], (json{{"width", 420}, {"height", 58}}));
  EXPECT_EQ(app().eval("main", "return !!document.querySelector('[data-testid=hub]')"), true);

  // The bar fades in once shown; its picture is taken once that has ended.
  EXPECT_EQ(app().eval_until("main", "return document.getAnimations().length", 0), 0);
  std::filesystem::create_directories(DORV_GUI_ARTIFACTS);
  std::string shot = std::string(DORV_GUI_ARTIFACTS) + "/main-bar.png";
  auto size = app().request({{"op", "screenshot"}, {"window", "main"}, {"path", shot}});
  EXPECT_EQ(size["width"], 420);
  EXPECT_GT(std::filesystem::file_size(shot), 500u);
}

struct CommandCase {
  std::string command;
  json args;
  json expected;  // {"value": ...} or {"rejected": ...}
};

TEST_F(ShellGui, PageCallsAreAnsweredOrRejectedWithTheErrorText) {
  const std::vector<CommandCase> cases = {
      {"get_version", json::object(), {{"value", "1.1.2"}}},
      {"x", json::object(), {{"rejected", "Command x not found"}}},
      {"Get_version", json::object(), {{"rejected", "Command Get_version not found"}}},
      {"open_external", json::object(),
       {{"rejected", "invalid args `url` for command `open_external`: command open_external missing required key url"}}},
      // Shell operations pass only when the configuration grants them.
      {"plugin:dialog|message", json::object(),
       {{"rejected", "plugin:dialog|message not allowed for window `main`"}}},
      {"plugin:opener|open_url", {{"url", "https://example.org"}},
       {{"rejected", "plugin:opener|open_url not allowed for window `main`"}}},
      {"plugin:window|is_visible", json::object(), {{"value", true}}},
      {"plugin:window|scale_factor", json::object(), {{"value", 1.0}}},
      {"plugin:app|version", json::object(), {{"value", "1.1.2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call("main", c.command, c.args), c.expected) << c.command;
}

// The program loads its PDF engine only for the first PDF: it must be there and read one.
TEST_F(ShellGui, TheProgramReadsAPdfThroughItsLazilyLoadedEngine) {
  auto answer = call("main", "upload_resume", {{"filePath", std::string(DORV_FIXTURES) + "/documents/letter.pdf"}});
  ASSERT_TRUE(answer.contains("value")) << answer.dump();
  EXPECT_EQ(answer["value"]["fileName"], "letter.pdf");
  EXPECT_THAT(answer["value"]["thumbnail"].get<std::string>(), StartsWith("data:image/png;base64,"));
}

TEST_F(ShellGui, CallsWithoutTheRunKeyAreRefused) {
  const std::vector<std::pair<std::string, std::string>> messages = {
      {"wrong key", R"({"key": "0000000000aaaaaaaaaa", "cmd": "get_version", "payload": {}})"},
      {"no key", R"({"cmd": "get_version", "payload": {}})"},
  };
  for (const auto& [what, message] : messages) {
    auto reply = app().eval("main", "return JSON.parse(await window.webkit.messageHandlers.dorv.postMessage(" +
                                        json(message).dump() + "))");
    EXPECT_EQ(reply, (json{{"ok", false}, {"error", "Command refused: invalid bridge key"}})) << what;
  }
}

TEST_F(ShellGui, ADeeplyNestedCallIsRefusedAndTheProgramGoesOn) {
  // About 140 kB of brackets: deep enough to overflow any recursive walk of the value. The page's
  // JSON.stringify stops far short of that, so the bridge's call text gets the brackets spliced in.
  auto reply = app().eval("main", R"JS(
    const real = JSON.stringify;
    const deep = "[".repeat(70000) + "0" + "]".repeat(70000);
    JSON.stringify = (message) => real(message).replace('"@deep@"', deep);
    let pending;
    try { pending = window.__dorv.invoke("get_version", { deep: "@deep@" }); } finally { JSON.stringify = real; }
    try { return { value: await pending }; } catch (e) { return { rejected: e }; })JS");
  EXPECT_EQ(reply, (json{{"rejected", "Command refused: the call is nested deeper than 256 levels"}}));
  EXPECT_EQ(call("main", "get_version"), (json{{"value", "1.1.2"}}));
}

// A reply too large for the script message is fetched by name through the page scheme: whole, once,
// and only by the window that made the call.
TEST_F(ShellGui, ALargeReplyIsFetchedWholeOnceAndOnlyByItsWindow) {
  const std::string body(120'000, 'x');
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(call("main", "create_note", {{"title", "Large " + std::to_string(i)}, {"content", "<p>" + body + "</p>"}})["value"]["id"]);
  // JSON.parse sees the message's frame: its name is kept and the frame hidden from the bridge, so
  // that the reply stays unfetched for the checks below.
  const std::string name = app().eval("main", R"JS(
    const real = JSON.parse;
    let name = null;
    JSON.parse = (text, ...rest) => { const frame = real(text, ...rest); if (typeof frame?.body === "string") { name = frame.body; return { ok: true, value: null }; } return frame; };
    try { await window.__dorvPage.invoke("get_notes"); } finally { JSON.parse = real; }
    return name;)JS");
  ASSERT_EQ(name.size(), 36u);
  const std::string fetch = "try { const r = await fetch('/.reply/' + " + json(name).dump() + "); return r.ok ? (await r.json()).filter((n) => n.title.startsWith('Large ')).map((n) => n.content.length) : r.status; } catch (e) { return 'refused'; }";
  call("main", "open_help_window");
  app().request({{"op", "wait_loaded"}, {"window", "help"}});
  EXPECT_EQ(app().eval("help", fetch), "refused");
  EXPECT_EQ(app().eval("main", fetch), (json{body.size() + 7, body.size() + 7, body.size() + 7}));
  EXPECT_EQ(app().eval("main", fetch), "refused");
  // Through the bridge as a page calls it.
  json lengths = app().eval("main", "return (await window.__dorvPage.invoke('get_notes')).filter((n) => n.title.startsWith('Large ')).map((n) => n.content.length);");
  EXPECT_EQ(lengths, (json{body.size() + 7, body.size() + 7, body.size() + 7}));
  for (const auto& id : ids) call("main", "delete_note", {{"id", id}});
  app().request({{"op", "run_script"}, {"window", "help"}, {"js", "window.__dorvPage.invoke('plugin:window|close')"}});
}

TEST_F(ShellGui, HalfAnEmojiInATextBecomesAReplacementCharacter) {
  // Slicing a JavaScript string can cut a surrogate pair in two.
  auto reply = app().eval("main", R"JS(
    const title = "Launch \u{1F680}".slice(0, -1);
    try { return { value: await window.__dorvPage.invoke("create_note", { title, content: "<p>ok \u{1F680}</p>" }) }; }
    catch (e) { return { rejected: e }; })JS");
  ASSERT_TRUE(reply.contains("value")) << reply.dump();
  EXPECT_EQ(reply["value"]["title"], "Launch \xEF\xBF\xBD");
  EXPECT_EQ(reply["value"]["content"], "<p>ok \xF0\x9F\x9A\x80</p>");
}

TEST_F(ShellGui, AFrameOfAnotherOriginCannotCall) {
  // A sandboxed frame has an opaque origin: it gets no bridge and cannot reach the top page's.
  auto outcome = app().eval("main", R"JS(
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.srcdoc = "<p>frame</p>";
    const loaded = new Promise((resolve) => frame.addEventListener("load", resolve));
    document.body.appendChild(frame);
    await loaded;
    const answer = new Promise((resolve) => window.addEventListener("message", (e) => {
      if (e.data && e.data.dorvProbe) resolve(e.data.dorvProbe);
    }));
    frame.contentWindow.postMessage("dorv-probe:call", "*");
    const result = await answer;
    frame.remove();
    return result;)JS");
  EXPECT_EQ(outcome["origin"], "null");
  EXPECT_EQ(outcome["hasBridge"], false);
  EXPECT_THAT(outcome["parentBridge"].get<std::string>(), StartsWith("blocked"));
  EXPECT_EQ(outcome["direct"], (json{{"ok", false}, {"error", "Command refused: invalid bridge key"}}));
}

TEST_F(ShellGui, ATargetedEventReachesListenersScopedToItsWindowAndUnscopedOnes) {
  app().request({{"op", "open_window"}, {"label", "second"}, {"x", 40}, {"y", 500}});
  app().request({{"op", "wait_loaded"}, {"window", "second"}});
  const std::string listen = R"JS(
    window.__heard = [];
    const ipc = window.__dorvPage;
    const me = ipc.currentWindowLabel();
    await ipc.listen("probe:ping", (p) => window.__heard.push("any:" + p.n));
    await ipc.listenToCurrentWindow("probe:ping", (p) => window.__heard.push(me + ":" + p.n));
    window.__stop = await ipc.listen("probe:other", (p) => window.__heard.push("other:" + p.n));
    return me;)JS";
  ASSERT_EQ(app().eval("main", listen), "main");
  ASSERT_EQ(app().eval("second", listen), "second");
  const std::string heard = "return window.__heard.slice().sort()";

  app().request({{"op", "emit_to"}, {"target", "second"}, {"event", "probe:ping"}, {"payload", {{"n", 1}}}});
  EXPECT_EQ(app().eval_until("second", heard, json{"any:1", "second:1"}), (json{"any:1", "second:1"}));
  app().request({{"op", "emit"}, {"event", "probe:ping"}, {"payload", {{"n", 2}}}});
  // Unscoped listeners hear targeted events too, in whichever window.
  EXPECT_EQ(app().eval_until("main", heard, json{"any:1", "any:2", "main:2"}), (json{"any:1", "any:2", "main:2"}));
  EXPECT_EQ(app().eval_until("second", heard, json{"any:1", "any:2", "second:1", "second:2"}),
            (json{"any:1", "any:2", "second:1", "second:2"}));

  // A page may emit too; an unlistened handler hears nothing more.
  app().eval("main", "await window.__stop(); return null;");
  app().eval("second", "await window.__dorvPage.emit('probe:other', {n: 3}); return null;");
  EXPECT_EQ(app().eval_until("second", heard, json{"any:1", "any:2", "other:3", "second:1", "second:2"}),
            (json{"any:1", "any:2", "other:3", "second:1", "second:2"}));
  EXPECT_EQ(app().eval("main", heard), (json{"any:1", "any:2", "main:2"}));
}

TEST_F(ShellGui, UnknownAssetPathsServeIndexWithThePolicy) {
  auto answer = app().eval("main", R"JS(
    const r = await fetch("/no/such/file.js");
    return { status: r.status, type: r.headers.get("content-type"), csp: r.headers.get("content-security-policy"),
             body: await r.text() };)JS");
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["type"], "text/html; charset=utf-8");
  EXPECT_THAT(answer["body"].get<std::string>(), HasSubstr("<div id=\"root\">"));
  EXPECT_THAT(answer["csp"].get<std::string>(), HasSubstr("script-src 'self'"));
  // The policy is in force: no evaluated script.
  EXPECT_EQ(app().eval("main", "try { return new Function('return 1')(); } catch (e) { return e.name; }"), "EvalError");
  // A real asset keeps its own type.
  EXPECT_EQ(app().eval("main", R"JS(
    const css = document.querySelector("link[rel=stylesheet]").getAttribute("href");
    return (await fetch(css)).headers.get("content-type");)JS"),
            "text/css; charset=utf-8");
}

TEST_F(ShellGui, NavigationToAnotherOriginIsRefused) {
  std::size_t from = app().log_file().size();
  // A port WebKit lets through: on one of its blocked ports (9, say) the refusal would be WebKit's.
  app().eval("second", "location.href = 'http://127.0.0.1:8123/elsewhere'; return null;");
  // The program decides on the navigation before the page could leave; its log line is the signal.
  const std::string refused = "refused navigation of window 'second' to another origin";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app().log_file().find(refused, from) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(app().log_file().find(refused, from), std::string::npos);
  EXPECT_EQ(app().eval("second", "return location.origin"), "app://localhost");
  EXPECT_EQ(call("second", "get_version"), (json{{"value", "1.1.2"}}));
}

TEST_F(ShellGui, HiddenWindowsAnswerTheirQueries) {
  app().request({{"op", "open_window"}, {"label", "hidden"}, {"visible", false}, {"x", 100}, {"y", 120},
                 {"width", 300}, {"height", 200}});
  auto w = app().request({{"op", "window"}, {"label", "hidden"}});
  EXPECT_FALSE(w["visible"].get<bool>());
  EXPECT_EQ(w["position"], (json{{"x", 100}, {"y", 120}}));
  EXPECT_EQ(w["innerSize"], (json{{"width", 300}, {"height", 200}}));
  EXPECT_EQ(w["scaleFactor"], 1.0);
  EXPECT_EQ(w["monitor"]["width"], 1920);
  // The page's own window operations work on it too.
  app().request({{"op", "wait_loaded"}, {"window", "hidden"}});
  EXPECT_EQ(call("hidden", "plugin:window|set_size", {{"width", 320}, {"height", 180}}), (json{{"value", nullptr}}));
  EXPECT_EQ(call("hidden", "plugin:window|inner_size"), (json{{"value", {{"width", 320}, {"height", 180}}}}));
  EXPECT_EQ(call("hidden", "plugin:window|show"), (json{{"value", nullptr}}));
  EXPECT_EQ(call("hidden", "plugin:window|is_visible"), (json{{"value", true}}));
}

TEST_F(ShellGui, ASecondLaunchHandsItsDeepLinkToTheFirst) {
  app().eval("main", R"JS(
    window.__links = [];
    await window.__dorvPage.listen("deep-link://new-url", (urls) => window.__links.push(urls));
    return null;)JS");
  const std::string link = "dorv://auth?code=one-time-4711&source=desktop";
  EXPECT_EQ(app().launch_again({link}, std::chrono::seconds(20)), 0);
  EXPECT_EQ(app().eval_until("main", "return window.__links", json{json{link}}), json{json{link}});
  // Logged, with its query values hidden.
  auto logged = app().output() + app().log_file();
  EXPECT_THAT(logged, HasSubstr("dorv://auth?code=***&source=***"));
  EXPECT_THAT(logged, Not(HasSubstr("one-time-4711")));
}


TEST_F(ShellGui, AFirstLaunchLinkIsEmittedOnceSetUpIsDone) {
  dorv::testing::TempDir other;
  RunningApp first(DORV_BINARY, other.path(), {"dorv://auth?token=tok-5150"});
  first.request({{"op", "wait_loaded"}, {"window", "main"}});
  auto logged = first.log_file();
  EXPECT_THAT(logged, HasSubstr("deep link received: dorv://auth?token=***"));
  EXPECT_THAT(logged + first.output(), Not(HasSubstr("tok-5150")));
}

TEST_F(ShellGui, AlertAndConfirmAreNativeDialogs) {
  struct DialogCase {
    std::string script;  // runs once the dialog is closed, sets window.__answer
    std::string text;
    bool accept;
    json answer;
  };
  const std::vector<DialogCase> cases = {
      {"window.__answer = confirm('Delete the note?')", "Delete the note?", true, true},
      {"window.__answer = confirm('Delete the note?')", "Delete the note?", false, false},
      {"alert('Saved'); window.__answer = 'after alert'", "Saved", true, "after alert"},
  };
  for (const auto& c : cases) {
    app().eval("main", "window.__answer = null; return null;");
    app().request({{"op", "run_script"}, {"window", "main"}, {"js", c.script}});
    json open;
    for (int i = 0; i < 1000 && open.empty(); ++i) {
      open = app().request({{"op", "dialogs"}});
      if (open.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(open.size(), 1u) << c.script;
    EXPECT_EQ(open[0]["kind"], "message");
    EXPECT_EQ(open[0]["text"], c.text);
    app().request({{"op", "answer_dialog"}, {"accept", c.accept}});
    EXPECT_EQ(app().eval_until("main", "return window.__answer", c.answer), c.answer) << c.script;
  }
}

TEST_F(ShellGui, TheGrantedFileDialogOpensAndAnswersThePath) {
  auto file = dir() / "resume.pdf";
  std::ofstream(file) << "%PDF-1.4";
  const std::string open_dialog = R"JS(
    window.__picked = "pending";
    window.__dorvPage.invoke("plugin:dialog|open", { title: "Choose a résumé",
                                                     filters: [{ name: "Documents", extensions: ["pdf", "docx"] }] })
      .then((p) => { window.__picked = p; }, (e) => { window.__picked = "rejected: " + e; });
    return null;)JS";
  struct PickCase {
    bool accept;
    json picked;
  };
  for (const auto& c : std::vector<PickCase>{{true, file.string()}, {false, nullptr}}) {
    app().eval("main", open_dialog);
    json open;
    for (int i = 0; i < 1000 && open.empty(); ++i) {
      open = app().request({{"op", "dialogs"}});
      if (open.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["kind"], "file");
    EXPECT_EQ(open[0]["title"], "Choose a résumé");
    app().request({{"op", "answer_dialog"}, {"accept", c.accept}, {"path", file.string()}});
    EXPECT_EQ(app().eval_until("main", "return window.__picked", c.picked), c.picked);
  }
}

// A page that closes the last window ends the program, so a later launch is a first one again
// and has a window to show.
TEST_F(ShellGui, ClosingTheLastWindowEndsTheProgram) {
  dorv::testing::TempDir other;
  {
    RunningApp first(DORV_BINARY, other.path());
    first.request({{"op", "wait_loaded"}, {"window", "main"}});
    // The page's bridge answers before it is asked to close.
    const std::string version = "try { return await window.__dorvPage.invoke('get_version'); } catch (e) { return null; }";
    ASSERT_EQ(first.eval_until("main", version, "1.1.2", std::chrono::seconds(30)), "1.1.2");
    first.request({{"op", "run_script"}, {"window", "main"}, {"js", "window.__dorvPage.invoke('plugin:window|close')"}});
    EXPECT_EQ(first.wait_for_exit(std::chrono::seconds(30)), std::optional<int>(0));
    EXPECT_THAT(first.log_file(), HasSubstr("the last window was closed; the program ends"));
  }
  RunningApp again(DORV_BINARY, other.path());
  again.request({{"op", "wait_loaded"}, {"window", "main"}});
  EXPECT_TRUE(wait_for_bar(again)["visible"].get<bool>());
}

// Last: the program replaces itself, and the windows of the earlier cases are gone.
TEST_F(ShellGui, RestartReplacesTheProcessAndKeepsTheSingleInstance) {
  auto pid = app().request({{"op", "pid"}});
  auto before = app().instance();
  app().request({{"op", "run_script"}, {"window", "main"}, {"js", "window.__dorvPage.invoke('plugin:process|restart')"}});
  app().reconnect(before);
  app().request({{"op", "wait_loaded"}, {"window", "main"}});
  EXPECT_EQ(app().request({{"op", "pid"}}), pid);
  EXPECT_EQ(call("main", "get_version"), (json{{"value", "1.1.2"}}));
  EXPECT_THROW(app().request({{"op", "window"}, {"label", "second"}}), std::runtime_error);
  // The new image took the single-instance socket over: a later launch is still forwarded.
  EXPECT_EQ(app().launch_again({}, std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace dorv::gui
