// The page-content libraries inside the real program's web view, from the embedded pages under the
// content security policy: the probe module the test hooks expose mounts each on the page's Preact,
// the editor takes real keys from the X server, and the report is judged by the same facts as in
// jsdom and chromium.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/gui_suite.hpp"

namespace dorv::gui {
namespace {

// The console's error lines after `from`, but for the policy's refusals of inline handlers: the
// sanitiser parses dirty markup in a document that takes the page's policy, and the engine reports
// the handlers it refused there.
std::vector<std::string> console_errors(const std::string& out, std::size_t from) {
  std::vector<std::string> errors;
  std::istringstream lines(out.size() > from ? out.substr(from) : std::string());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("CONSOLE") == std::string::npos || line.find("ERROR") == std::string::npos) continue;
    if (line.find("inline event handler") != std::string::npos) continue;
    errors.push_back(line);
  }
  return errors;
}

class LibrariesGui : public GuiSuite<LibrariesGui, Lifetime::test> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {}; }
};

TEST_F(LibrariesGui, ThePageContentLibrariesRunOnThePagesPreactUnderThePolicy) {
  app().request({{"op", "open_window"}, {"label", "probe"}, {"url", "index.html#/notes"}, {"width", 800},
                 {"height", 700}, {"x", 100}, {"y", 100}});
  app().request({{"op", "wait_loaded"}, {"window", "probe"}});
  std::size_t from = app().output().size();

  // The probe's chunk loads from the embedded pages like any lazily loaded module.
  json caret = app().eval("probe", "try { return (await window.__dorvProbe()).mountEditor() } catch (e) { return String(e.stack) }");
  ASSERT_TRUE(caret.contains("x")) << caret.dump();
  json w = app().wait_window("probe", "visible", true);
  ASSERT_EQ(w, true);
  json d = app().describe("probe");
  double s = d["scaleFactor"].get<double>();
  // The page starts inside the window manager's frame: borders around it, the title bar above.
  int border = (d["outerSize"]["width"].get<int>() - d["innerSize"]["width"].get<int>()) / 2;
  int title = d["outerSize"]["height"].get<int>() - d["innerSize"]["height"].get<int>() - border;
  int x = d["position"]["x"].get<int>() + border + static_cast<int>(caret["x"].get<double>() * s);
  int y = d["position"]["y"].get<int>() + title + static_cast<int>(caret["y"].get<double>() * s);
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  // The click focused the editor where the caret already was: what follows goes to it.
  EXPECT_EQ(app().eval_until("probe", "return document.activeElement?.classList.contains('ProseMirror') === true", true), true);
  xdotool("key End");
  xdotool("type --delay 20 hello");
  EXPECT_EQ(app().eval_until("probe", "return (await window.__dorvProbe()).editorHtml().includes('Typed:hello')", true), true);

  json faults = app().eval("probe", R"JS(
    const probe = await window.__dorvProbe();
    const report = {
      markdown: await probe.checkMarkdown(),
      response: await probe.checkResponse(),
      purify: probe.checkPurify(),
      turndown: probe.checkTurndown(),
      marked: probe.checkMarked(),
      editor: probe.editorHtml(),
      floating: await probe.checkFloating(),
      radix: await probe.checkRadix(),
    };
    return { faults: probe.faultsOf(report), report: JSON.stringify(report) };)JS");
  EXPECT_THAT(faults["faults"], ::testing::IsEmpty()) << faults["report"].get<std::string>();
  EXPECT_THAT(console_errors(app().output(), from), ::testing::IsEmpty());
}

}  // namespace
}  // namespace dorv::gui
