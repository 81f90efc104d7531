// The settings window inside the real program, on an X display with a window manager: shortcuts
// typed with the keyboard in the Shortcuts tab are shown and bound at once, so the new combination
// of the notes row toggles the notes window and the old one does nothing; and signing out while
// Listen records, against the stand-in web service and realtime server with a private PulseAudio
// daemon whose microphone plays a tone, ends the recording before the token goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "gui/gui_suite.hpp"
#include "store/sqlite.hpp"

namespace dorv::gui {
namespace {

using dorv::testing::RealtimeConnection;
using dorv::testing::RealtimeFrame;
using dorv::testing::RealtimeServerStandIn;
using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
using namespace std::chrono_literals;

const std::string kHeard = "Tell me about a project you are proud of and why it mattered to your team.";

// The recording streams of the daemon's clients, one line each; the virtual microphone's own stream
// on its master belongs to a module ("-" in the client column) and is left out.
std::vector<std::string> recording_streams() {
  std::vector<std::string> lines;
  std::string out = output_of("pactl list short source-outputs 2>/dev/null");
  std::size_t start = 0;
  while (start < out.size()) {
    auto end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    std::vector<std::string> columns;
    for (std::size_t at = 0; at <= line.size();) {
      auto tab = std::min(line.find('\t', at), line.size());
      columns.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    if (columns.size() > 2 && columns[2] != "-") lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class SettingsGui : public GuiSuite<SettingsGui> {
 protected:
  friend GuiSuite;
  // The panel is placed from the bar's place: the bar first takes its own, in the middle.
  static GuiOptions options() {
    return {.sound = 440, .service = true, .realtime = true, .centred = true, .artifacts = "settings"};
  }
  static void prepare() {
    // The first sound of a session is heard as one long sentence, enough for an automatic note.
    realtime().on_text([](RealtimeConnection& c, const RealtimeFrame& frame) {
      if (frame.type() != "input_audio_buffer.append" || c.index() != heard_) return;
      heard_ = c.index() + 1;
      c.send_event({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "item_1"}, {"transcript", kHeard}});
    });
    service().route("POST", "/api/ai/openai/question-detection", Reply::classification("ignore", ""));
    service().route("POST", "/api/ai/openai/stream",
                    Reply::openai_chat({R"({"title":"Proud project","content":"<p>A project.</p>"})"}, std::nullopt));
  }

  void open_panel_on(const std::string& tab) {
    ASSERT_EQ(app().call("main", "open_panel_window"), (json{{"value", nullptr}}));
    ASSERT_EQ(app().wait_window("panel", "visible", true), true);
    ASSERT_EQ(has("panel", test_id("tab-" + tab)), true);
    click("panel", "tab-" + tab);
    ASSERT_EQ(has("panel", test_id(tab + "-tab")), true);
  }

  // A real click on the row, then the combination typed on the keyboard into its capture field; the
  // accelerator the row shows once the capture closed, waited for until it is `expected`.
  json record(const std::string& field, const std::string& keys, const std::string& expected) {
    // The window made the active one first, so that the keys typed next reach it.
    activate("panel");
    click("panel", "record-" + field);
    EXPECT_EQ(eval_until("panel", "return document.activeElement?.dataset?.testid ?? null", "capture-" + field), "capture-" + field);
    xdotool("key --clearmodifiers " + keys);
    return eval_until("panel",
                      "const c = document.querySelector('[data-testid=shortcut-" + field + "] [data-accelerator]');"
                      "return document.querySelector('[data-testid=capture-" + field + "]') ? null : c?.dataset.accelerator ?? null",
                      expected);
  }

  std::vector<std::vector<std::string>> automatic_notes() {
    auto db = store::sqlite::Connection::open(app().home() / "data" / "com.dorv.app" / "notes.db");
    std::vector<std::vector<std::string>> rows;
    if (!db) return rows;
    auto q = db->prepare("SELECT title, status, IFNULL(transcript, '') FROM notes WHERE noteType = 'automatic' ORDER BY createdAt, rowid");
    if (!q) return rows;
    while (q->step().value_or(false)) rows.push_back({*q->get<std::string>(0), *q->get<std::string>(1), *q->get<std::string>(2)});
    return rows;
  }

  static inline std::atomic<std::size_t> heard_ = 0;
};

TEST_F(SettingsGui, TypedShortcutsAreShownAndBoundAndTheOldOneIsFree) {
  open_panel_on("shortcuts");
  auto notes_keys = "return document.querySelector('[data-testid=shortcut-shortcutNotes] [data-accelerator]')?.dataset.accelerator";
  ASSERT_EQ(eval_until("panel", notes_keys, "CommandOrControl+Shift+N"), "CommandOrControl+Shift+N");

  EXPECT_EQ(record("shortcutNotes", "super+shift+k", "Super+Shift+K"), "Super+Shift+K");
  EXPECT_EQ(app().eval("panel", "return [...document.querySelectorAll('[data-testid=shortcut-shortcutNotes] kbd')].map((k) => k.dataset.label)"),
            (json{"Super", "Shift", "K"}));
  // The Alt key sets the engine's Meta flag on X11: the row must not read it as Super.
  EXPECT_EQ(record("shortcutListen", "alt+k", "Alt+K"), "Alt+K");
  EXPECT_EQ(app().eval("panel", "return [...document.querySelectorAll('[data-testid=shortcut-shortcutListen] kbd')].map((k) => k.dataset.label)"),
            (json{"Alt", "K"}));
  screenshot("panel", "shortcuts-recorded");

  // The new combination opens the notes window; the old one, then the new one again, leave it
  // closed: had the old one still been bound, the window would be open again.
  xdotool("key --clearmodifiers super+shift+k");
  ASSERT_EQ(app().wait_window("notes", "visible", true), true);
  // A page that has not drawn yet has nothing to take a picture of.
  app().request({{"op", "wait_loaded"}, {"window", "notes"}});
  screenshot("notes", "notes-opened-by-new-shortcut");
  xdotool("key --clearmodifiers ctrl+shift+n");
  xdotool("key --clearmodifiers super+shift+k");
  EXPECT_EQ(app().wait_window("notes", "visible", false), false);
}

TEST_F(SettingsGui, SigningOutWhileListenRecordsEndsTheRecordingFirst) {
  ASSERT_EQ(app().call("main", "open_listen_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(app().wait_window("listen", "visible", true), true);
  ASSERT_EQ(has("listen", test_id("listen-start")), true);
  ASSERT_EQ(app().call("listen", "open_listen_transcript_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(app().wait_window("listentranscript", "visible", true), true);
  const std::string free_on = "return document.querySelector('[data-testid=listen-mode-free]').getAttribute('aria-checked')";
  if (app().eval("listen", free_on) != "true") click("listen", "listen-mode-free");
  ASSERT_EQ(eval_until("listen", free_on, "true"), "true");
  click("listen", "listen-start");
  ASSERT_TRUE(realtime().wait_for_type("input_audio_buffer.append", 1, 30s));
  ASSERT_EQ(eval_until("listen", "return !!document.querySelector('[data-testid=listen-stop]')", true), true);
  // What was heard is in the session before it ends, so that its note has a transcript.
  ASSERT_EQ(eval_until("listentranscript",
                       "return [...document.querySelectorAll('[data-testid=transcript-bubble]')].some((b) => b.textContent.includes(" +
                           json(kHeard).dump() + "))",
                       true),
            true);
  ASSERT_FALSE(recording_streams().empty()) << "the microphone records";

  open_panel_on("account");
  // The button shows once the tab has read the sign-in state.
  ASSERT_EQ(has("panel", test_id("sign-out")), true);
  click("panel", "sign-out");
  ASSERT_EQ(has("panel", test_id("confirm-sign-out-confirm")), true);
  screenshot("panel", "sign-out-confirmation");
  click("panel", "confirm-sign-out-confirm");

  EXPECT_TRUE(realtime().wait_closed(0, 30s)) << "the session ended";
  auto deadline = std::chrono::steady_clock::now() + 30s;
  auto streams = recording_streams();
  while (!streams.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(25ms);
    streams = recording_streams();
  }
  EXPECT_THAT(streams, ::testing::IsEmpty()) << "no recording stream is left";
  EXPECT_EQ(app().wait_window("listen", "visible", false), false) << "sign-out hid the Listen window";
  // The session's note was written with the token it took before sign-out.
  deadline = std::chrono::steady_clock::now() + 30s;
  auto notes = automatic_notes();
  while (notes.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(25ms);
    notes = automatic_notes();
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (std::vector<std::string>{"Proud project", "ready", "USER: " + kHeard}));
  EXPECT_THAT(app().log_file(), ::testing::Not(::testing::HasSubstr(WebServiceStandIn::kGoodToken)));
}

}  // namespace
}  // namespace dorv::gui
