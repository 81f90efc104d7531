#pragma once
// The fixture of a GUI suite: the real program and what it runs against (a private X display with
// a window manager, the stand-in web service and realtime server, a private sound server), each
// started only when the suite asks for it, for the whole suite or for each test, and ended in the
// reverse order; and the helpers that the suites drive the program's pages with.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gui/desktop.hpp"
#include "peers/realtime_server.hpp"
#include "peers/web_service.hpp"
#include "support/private_daemon.hpp"
#include "support/test_support.hpp"

namespace dorv::gui {

// What a suite's program runs against and what its start waits for.
struct GuiOptions {
  // The screen ("1920x1080x24") of a private X display with a window manager; empty for none, when
  // the program shows its windows on the display the tests run on.
  std::string screen = "1920x1080x24";
  // A private PulseAudio daemon whose microphone plays this tone (Hz; 0 for silence) and which the
  // program hears; without one the program has a daemon of its own. Without PulseAudio on the
  // machine the suite is skipped.
  std::optional<int> sound;
  // The stand-in web service, which the program is signed in to with a token it accepts.
  bool service = false;
  bool realtime = false;
  // The program's home: a folder of the suite's temporary folder, or that folder itself when empty.
  std::string home = "home";
  // More of the program's environment ("NAME=value"); a name given here replaces the fixture's own.
  std::vector<std::string> env;
  // The fixture starts the program before the suite or each test; without, the test starts it.
  bool start = true;
  // What a start waits for, in this order: the main window's page loaded, its bridge set up, the
  // bar centred on the screen (of `scale`), the bar settled where a click finds its buttons.
  bool loaded = true;
  bool bridge = false;
  bool centred = false;
  int scale = 1;
  bool settled = false;
  // How long the page helpers poll.
  std::chrono::milliseconds wait = std::chrono::seconds(30);
  // The suite's folder of the kept pictures, under the GUI artefacts.
  std::string artifacts;
};

// The parts a suite runs; the members end in reverse order, the program first.
class GuiStage {
 public:
  explicit GuiStage(GuiOptions options) : options_(std::move(options)) {
    if (!options_.artifacts.empty()) fs::create_directories(artifacts());
    if (options_.sound) {
      sound.emplace(*options_.sound);
      if (!sound->skip_reason.empty()) return;
    }
    if (options_.service) service.emplace();
    if (options_.realtime) realtime.emplace();
    if (!options_.screen.empty()) desktop.emplace(dir.path(), options_.screen);
  }
  GuiStage(const GuiStage&) = delete;

  const GuiOptions& options() const { return options_; }
  std::string skip_reason() const { return sound ? sound->skip_reason : std::string(); }
  fs::path home() const { return options_.home.empty() ? dir.path() : dir.path() / options_.home; }
  fs::path artifacts() const { return fs::path(DORV_GUI_ARTIFACTS) / options_.artifacts; }

  // The program's environment: the parts' addresses, the suite's own and `more`, a later entry of
  // a name replacing an earlier one.
  std::vector<std::string> env(const std::vector<std::string>& more) const {
    std::vector<std::string> out;
    auto put = [&out](const std::string& entry) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      for (auto& e : out)
        if (e.rfind(name, 0) == 0) return void(e = entry);
      out.push_back(entry);
    };
    if (service) {
      put("DORV_API_URL_DEV=" + service->base_url());
      put(std::string("DORV_DEV_AUTH_TOKEN=") + testing::WebServiceStandIn::kGoodToken);
    }
    if (realtime) put("DORV_REALTIME_URL_DEV=" + realtime->origin());
    if (sound) put("PULSE_SERVER=" + sound->server);
    for (const auto& e : options_.env) put(e);
    for (const auto& e : more) put(e);
    return out;
  }

  // Starts the program, after ending the one before; returns once it is as far as the options say.
  void start(const std::vector<std::string>& more = {}, bool tutorial_seen = true) {
    app.reset();
    app = std::make_unique<RunningApp>(DORV_BINARY, home(), std::vector<std::string>{}, env(more), tutorial_seen);
    if (options_.loaded) app->request({{"op", "wait_loaded"}, {"window", "main"}});
    if (options_.bridge && app->eval_until("main", "return typeof window.__dorvPage?.invoke", "function", std::chrono::seconds(30)) != "function")
      throw std::runtime_error("the main page's bridge was not set up");
    if (options_.centred) {
      int width = 0, height = 0;
      if (std::sscanf(options_.screen.c_str(), "%dx%d", &width, &height) != 2) throw std::runtime_error("no screen to centre on");
      app->wait_centred("main", width, height, options_.scale);
    }
    if (options_.settled) wait_bar_settled(*app);
  }

  testing::TempDir dir;
  std::optional<testing::PrivateDaemon> sound;
  std::optional<testing::WebServiceStandIn> service;
  std::optional<testing::RealtimeServerStandIn> realtime;
  std::optional<Desktop> desktop;
  std::unique_ptr<RunningApp> app;

 private:
  GuiOptions options_;
};

// Whether a suite's cases share one program or each starts its own.
enum class Lifetime { suite, test };

// The base of a suite's fixture. `Derived` gives `options()` and may give `prepare()`, run once the
// parts are up and before the program starts (to script the stand-ins, prepare the home), and
// `started()`, run once the fixture has started it; static ones for a suite's lifetime. A suite
// names the base its friend, which calls these.
template <class Derived, Lifetime kLifetime = Lifetime::suite, class Base = ::testing::Test>
class GuiSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    if constexpr (kLifetime == Lifetime::suite) {
      stage_ = std::make_unique<GuiStage>(Derived::options());
      if (!stage_->skip_reason().empty()) return;
      Derived::prepare();
      if (!stage_->options().start) return;
      stage_->start();
      Derived::started();
    }
  }
  static void TearDownTestSuite() { stage_.reset(); }
  void SetUp() override {
    if constexpr (kLifetime == Lifetime::test) {
      Derived& self = static_cast<Derived&>(*this);
      stage_ = std::make_unique<GuiStage>(self.options());
      if (!stage_->skip_reason().empty()) GTEST_SKIP() << stage_->skip_reason();
      self.prepare();
      if (!stage_->options().start) return;
      stage_->start();
      self.started();
    } else {
      if (!stage_) GTEST_FAIL() << "the suite's fixture did not start";
      if (!stage_->skip_reason().empty()) GTEST_SKIP() << stage_->skip_reason();
    }
  }
  void TearDown() override {
    if constexpr (kLifetime == Lifetime::test) stage_.reset();
  }

  static void prepare() {}
  static void started() {}

  static GuiStage& stage() { return *stage_; }
  static RunningApp& app() { return *stage_->app; }
  static testing::WebServiceStandIn& service() { return *stage_->service; }
  static testing::RealtimeServerStandIn& realtime() { return *stage_->realtime; }
  static testing::PrivateDaemon& sound() { return *stage_->sound; }
  static fs::path dir() { return stage_->dir.path(); }
  static fs::path home() { return stage_->home(); }
  static fs::path artifacts() { return stage_->artifacts(); }
  static void start_app(const std::vector<std::string>& env = {}, bool tutorial_seen = true) { stage_->start(env, tutorial_seen); }
  static void stop_app() { stage_->app.reset(); }

  // Polls a page expression until it equals `expected`, for the suite's while; the last value.
  static json eval_until(const std::string& window, const std::string& body, const json& expected) {
    return app().eval_until(window, body, expected, stage_->options().wait);
  }
  static json has(const std::string& window, const std::string& selector) {
    return eval_until(window, "return !!document.querySelector(" + json(selector).dump() + ")", true);
  }
  static json text_of(const std::string& window, const std::string& selector) {
    return app().eval(window, "return document.querySelector(" + json(selector).dump() + ")?.textContent ?? null");
  }
  // A picture of the window's page kept as `name`.png in the suite's artefacts.
  static void screenshot(const std::string& window, const std::string& name) {
    save_screenshot(app(), window, artifacts() / (name + ".png"));
  }
  // A real pointer click in the middle of the element of that test id in the window's page.
  static void click(const std::string& window, const std::string& id) { click_in_page(app(), window, test_id(id)); }
  // The window made the active one, so that the keys typed next reach it.
  static void activate(const std::string& window) {
    xdotool("windowactivate --sync " + std::to_string(app().describe(window)["xid"].get<unsigned long>()) + " 2>/dev/null");
  }
  // Whether the window manager lists the X window among the windows it manages.
  static bool managed(unsigned long xid) {
    std::istringstream list(output_of("wmctrl -l 2>/dev/null"));
    for (std::string line; std::getline(list, line);)
      if (std::stoul(line.substr(0, line.find(' ')), nullptr, 16) == xid) return true;
    return false;
  }

 private:
  static inline std::unique_ptr<GuiStage> stage_;
};

}  // namespace dorv::gui
