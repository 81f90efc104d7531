// The sign-out journey in the real program, on an X display with a window manager, against the
// stand-in web service and realtime server with a private PulseAudio daemon whose microphone plays a
// tone: the user signs in through the sign-in dialog and the deep link the browser hands back,
// starts Listen from the bar, and while the session records signs out from the settings window's
// Account tab. The session ends, the windows go, and the main window is back at the onboarding's
// sign-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "gui/gui_suite.hpp"
// Last: Xlib's macros.
#include "gui/window_manager_probe.hpp"

namespace dorv::gui {
namespace {

using dorv::testing::RealtimeConnection;
using dorv::testing::RealtimeFrame;
using dorv::testing::RealtimeServerStandIn;
using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
using namespace std::chrono_literals;

const std::string kHeard = "Walk me through the last production incident you handled.";

// A session bus of the home's own with an unlocked key ring on it, where the program keeps the
// token of a sign-in and from where sign-out deletes it (without one, the delete fails and
// sign-out stops short of the onboarding). The program's bus address is the home's "no-bus".
class PrivateKeyRing {
 public:
  explicit PrivateKeyRing(const fs::path& home) {
    for (auto d : {"data", "runtime"}) fs::create_directories(home / d);
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    address_ = "unix:path=" + (home / "no-bus").string();
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    // The bus prints its address once it takes clients.
    bus_ = start({"dbus-daemon", "--session", "--nofork", "--address=" + address_, "--print-address=1"}, ready[1], 1, home / "bus.log");
    ::close(ready[1]);
    read_line(ready[0], "");
    ::close(ready[0]);
    // The password on its standard input creates the login key ring, unlocked, as the default one.
    ring_ = spawn("/bin/sh", {"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets <<EOF\ngui-test\nEOF\n"},
                  {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_DATA_HOME=" + (home / "data").string(),
                   "XDG_RUNTIME_DIR=" + (home / "runtime").string()},
                  home / "keyring.log");
    const std::string owned = "DBUS_SESSION_BUS_ADDRESS=" + address_ +
                              " dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                              "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null";
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (output_of(owned).find("boolean true") == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the key ring did not come on the bus");
      std::this_thread::sleep_for(20ms);
    }
  }
  PrivateKeyRing(const PrivateKeyRing&) = delete;
  ~PrivateKeyRing() {
    for (pid_t pid : {ring_, bus_}) {
      ::kill(pid, SIGTERM);
      if (!wait_exit(pid, 5s)) ::kill(pid, SIGKILL), wait_exit(pid, 5s);
    }
  }

 private:
  std::string address_;
  pid_t bus_ = -1, ring_ = -1;
};

class JourneySignOutGui : public GuiSuite<JourneySignOutGui, Lifetime::test> {
 protected:
  friend GuiSuite;
  // Tall enough for the settings window, which hangs 10 points below the centred bar.
  static GuiOptions options() {
    return {.screen = "1920x1440x24", .sound = 440, .service = true, .realtime = true, .start = false, .loaded = false,
            .artifacts = "journeys/sign-out"};
  }
  void prepare() {
    // The first sound of a session is heard as one sentence.
    realtime().on_text([this](RealtimeConnection& c, const RealtimeFrame& frame) {
      if (frame.type() != "input_audio_buffer.append" || c.index() != heard_) return;
      heard_ = c.index() + 1;
      c.send_event({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "item_1"}, {"transcript", kHeard}});
    });
    service().route("POST", "/api/ai/openai/question-detection", Reply::classification("ignore", ""));
    service().route("POST", "/api/ai/openai/stream", Reply::openai_chat({R"({"title":"Incident","content":"<p>An incident.</p>"})"}, std::nullopt));
    // The browser the sign-in opens: it only notes the address.
    browser_ = install_test_browser(dir(), home(), opened());
    keyring_ = std::make_unique<PrivateKeyRing>(home());
    // Signed out at start, so that the session's token is the one the sign-in brings, which
    // sign-out can take away (a token of the environment outlives it).
    start_app({"DORV_DEV_AUTH_TOKEN=", "BROWSER=" + browser_.string()});
  }
  void TearDown() override {
    stop_app();
    keyring_.reset();
    GuiSuite::TearDown();
  }

  fs::path opened() const { return dir() / "opened.txt"; }

  json onboarding_step() { return app().eval("main", "return document.querySelector('main')?.dataset.onboardingStep ?? null"); }

  void expect_shown(const std::string& label, const std::string& ready) {
    ASSERT_EQ(app().wait_window(label, "visible", true), true) << label;
    wait_map_state(app(), label, "IsViewable");
    app().request({{"op", "wait_loaded"}, {"window", label}});
    ASSERT_EQ(has(label, ready), true) << label;
  }

  // Whether the window is hidden or gone within a while.
  bool hidden_or_closed(const std::string& label) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (true) {
      try {
        if (app().describe(label)["visible"] == false) return true;
      } catch (const std::runtime_error& e) {
        if (std::string(e.what()) == "no window " + label) return true;
        throw;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  // The sign-in dialog, with the full-screen main window off the screen as the window manager has
  // it: a press meant for the dialog could land on that window otherwise.
  void expect_sign_in_dialog() {
    ASSERT_EQ(app().wait_window("auth", "visible", true), true);
    app().request({{"op", "wait_loaded"}, {"window", "auth"}});
    ASSERT_EQ(app().wait_window("main", "visible", false), false);
    EXPECT_EQ(eval_until("main", "return document.querySelector('main')?.dataset.onboardingStep ?? null", "auth"), "auth");
    ASSERT_EQ(eval_until("auth", "return document.querySelector('[data-testid=auth-sign-in]')?.textContent ?? null", "Sign in"), "Sign in");
    wait_map_state(app(), "main", "IsUnMapped");
    wait_map_state(app(), "auth", "IsViewable");
    WindowManagerProbe().sync();
  }

  // Outlives the realtime server, whose script reads it.
  std::atomic<std::size_t> heard_ = 0;
  fs::path browser_;
  std::unique_ptr<PrivateKeyRing> keyring_;
};

TEST_F(JourneySignOutGui, SigningOutWhileListenRecordsEndsTheSessionClosesTheWindowsAndBringsBackTheSignIn) {
  // Signed out, the main window stays hidden behind the dialog: the dialog is what is waited for.
  expect_sign_in_dialog();
  screenshot("auth", "1-sign-in");
  click("auth", "auth-sign-in");
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // The whole line: the file is there a moment before the browser's echo is in it.
  while (!read_text(opened()).ends_with('\n') && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(read_text(opened()), service().base_url() + "/signin?redirect=electron\n");
  // The browser's page sends the user back through the program's deep link: a second launch.
  ASSERT_EQ(app().launch_again({"dorv://auth?code=one-time-4711&source=desktop"}, 20s), 0);
  ASSERT_TRUE(service().wait_for("/api/auth/electron/exchange", 1, 20s));
  wait_bar_settled(app());
  EXPECT_EQ(onboarding_step(), "done");
  // The windows below the bar are placed from its place: the bar first takes its own.
  app().wait_centred("main", 1920, 1440);

  // Listen from the bar, on the microphone, started.
  click("main", "hub-listen");
  expect_shown("listen", test_id("listen-start"));
  const std::string free_on = "return document.querySelector('[data-testid=listen-mode-free]').getAttribute('aria-checked')";
  if (app().eval("listen", free_on) != "true") click("listen", "listen-mode-free");
  ASSERT_EQ(eval_until("listen", free_on, "true"), "true");
  click("listen", "listen-start");
  ASSERT_TRUE(realtime().wait_for_type("input_audio_buffer.append", 1, 30s)) << "the microphone's sound reaches the realtime server";
  ASSERT_EQ(realtime().upgrades().size(), 1u);
  EXPECT_EQ(realtime().upgrades()[0].authorization, "Bearer ek_test") << "a client secret minted with the signed-in token";
  ASSERT_EQ(has("listen", test_id("listen-stop")), true);
  ASSERT_EQ(eval_until("main", "return !!document.querySelector('[data-testid=hub-listen-dot]')", true), true) << "the bar shows the live session";
  screenshot("listen", "2-listening");

  // The settings from the bar, on the Account tab: sign out, confirmed. The bar settled above and
  // has not moved since; its live dot pulses on, so it is not waited for again.
  click("main", "hub-settings");
  expect_shown("panel", test_id("tab-account"));
  click("panel", "tab-account");
  ASSERT_EQ(has("panel", test_id("sign-out")), true);
  EXPECT_FALSE(realtime().wait_closed(0, 0ms)) << "the session still runs behind the settings";
  click("panel", "sign-out");
  ASSERT_EQ(has("panel", test_id("confirm-sign-out-confirm")), true);
  screenshot("panel", "3-sign-out-confirmation");
  click("panel", "confirm-sign-out-confirm");

  // The session ends: the realtime server sees its socket close, and the Listen page is idle.
  EXPECT_TRUE(realtime().wait_closed(0, 30s)) << "the session ended";
  EXPECT_EQ(eval_until("listen", "return !!document.querySelector('[data-testid=listen-stop]')", false), false);
  EXPECT_EQ(eval_until("main", "return !!document.querySelector('[data-testid=hub-listen-dot]')", false), false);
  // The windows go: hidden, or the settings window closed by its page once sign-out has answered.
  for (const auto& label : {"listen", "listenrail", "panel"}) EXPECT_TRUE(hidden_or_closed(label)) << label;
  // The main window is back at the onboarding's sign-in, the bar gone.
  expect_sign_in_dialog();
  EXPECT_EQ(app().eval("main", "return !!document.querySelector('[data-testid=hub]')"), false);
  EXPECT_EQ(onboarding_step(), "auth");
  screenshot("auth", "4-signed-out");
  EXPECT_EQ(realtime().upgrades().size(), 1u) << "no session started again";
  EXPECT_THAT(app().log_file(), ::testing::Not(::testing::HasSubstr(WebServiceStandIn::kGoodToken)));
}

}  // namespace
}  // namespace dorv::gui
