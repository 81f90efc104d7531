// The Listen window inside the real program, on an X display with a window manager, against the
// stand-in web service and realtime server, with a private PulseAudio daemon whose default source
// is a microphone playing a tone: Start sends that microphone's sound to the realtime server, the
// transcript it sends back shows in the transcript window, the question it holds is answered in the
// Listen window, and Stop leaves an automatic note in the notes database: the generated one, or,
// when the service refuses to generate it, the transcript itself in a note marked as failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "core/encoding.hpp"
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

const std::string kQuestion = "How would you design a rate limiter for a public API that many clients share?";
// The transcript as the pages hand it to the note: one "USER: ..." line per microphone entry.
const std::string kTranscript = "USER: " + kQuestion;
const std::vector<std::string> kAnswerDeltas{"Use a **token bucket** per client key, ", "kept in a shared store ",
                                             "so that every server sees the same count."};

class ListenGui : public GuiSuite<ListenGui> {
 protected:
  friend GuiSuite;
  // Windows are placed from the bar's place: the bar first takes its own, in the middle.
  static GuiOptions options() {
    return {.sound = 440, .service = true, .realtime = true, .centred = true, .artifacts = "listen"};
  }
  static void prepare() {
    // The realtime server's script: the first sound of a session is heard as the question, and
    // an answer asked for streams back in pieces.
    realtime().on_text([](RealtimeConnection& c, const RealtimeFrame& frame) {
      const std::string type = frame.type();
      if (type == "input_audio_buffer.append") {
        {
          std::lock_guard lock(script_mutex_);
          if (!heard_.insert(c.index()).second) return;
        }
        c.send_event({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", "item_1"}, {"delta", "How would you"}});
        c.send_event({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "item_1"}, {"transcript", kQuestion}});
      } else if (type == "response.create") {
        std::lock_guard lock(script_mutex_);
        if (long_answer_) {
          // Sent from a thread of its own, as far as the test lets it go each time.
          streams_.emplace_back([connection = realtime().connection(c.index())] {
            for (int i = 0; i < kLongItems; ++i) {
              {
                std::unique_lock gate(script_mutex_);
                released_cv_.wait(gate, [i] { return i < released_; });
              }
              connection->send_event({{"type", "response.output_text.delta"}, {"delta", long_item(i)}});
            }
            connection->send_event({{"type", "response.done"}, {"response", {{"status", "completed"}, {"usage", {{"total_tokens", 900}}}}}});
          });
          return;
        }
        for (const auto& d : kAnswerDeltas) c.send_event({{"type", "response.output_text.delta"}, {"delta", d}});
        c.send_event({{"type", "response.done"}, {"response", {{"status", "completed"}, {"usage", {{"total_tokens", 42}}}}}});
      }
    });
    service().route("POST", "/api/ai/openai/question-detection", Reply::classification("new_question", kQuestion));
  }
  static void TearDownTestSuite() {
    release(kLongItems);
    for (auto& t : streams_) t.join();
    GuiSuite::TearDownTestSuite();
  }

  // The Listen window and its transcript window shown, in free mode (the microphone).
  void open_listen() {
    ASSERT_EQ(app().call("main", "open_listen_window"), (json{{"value", nullptr}}));
    ASSERT_EQ(app().wait_window("listen", "visible", true), true);
    ASSERT_EQ(has("listen", "[data-testid=listen-start]"), true);
    ASSERT_EQ(app().call("listen", "open_listen_transcript_window"), (json{{"value", nullptr}}));
    ASSERT_EQ(app().wait_window("listentranscript", "visible", true), true);
    ASSERT_EQ(has("listentranscript", "[data-testid=view-listentranscript]"), true);
    const std::string free_on = "return document.querySelector('[data-testid=listen-mode-free]').getAttribute('aria-checked')";
    if (app().eval("listen", free_on) != "true") click("listen", "listen-mode-free");
    ASSERT_EQ(eval_until("listen", free_on, "true"), "true");
  }

  // Start: the microphone's tone reaches the realtime server, and its transcript comes back into
  // the transcript window.
  void start_and_hear(std::size_t session) {
    click("listen", "listen-start");
    ASSERT_TRUE(realtime().wait_until(
        [session](const std::vector<RealtimeFrame>& frames) {
          return std::any_of(frames.begin(), frames.end(), [session](const RealtimeFrame& f) {
            return f.connection == session && f.type() == "input_audio_buffer.append";
          });
        },
        30s));
    auto upgrades = realtime().upgrades();
    ASSERT_EQ(upgrades.size(), session + 1);
    EXPECT_EQ(upgrades[session].authorization, "Bearer ek_test") << "the minted client secret";
    // The tone, not silence: the daemon's microphone is what the program captured.
    int loudest = 0;
    for (const auto& f : realtime().frames_of_type("input_audio_buffer.append"))
      if (f.connection == session) loudest = std::max(loudest, loudest_sample(f));
    EXPECT_GT(loudest, 200);
    EXPECT_EQ(eval_until("listen", "return !!document.querySelector('[data-testid=listen-stop]')", true), true);
    EXPECT_EQ(eval_until("listentranscript",
                         "return [...document.querySelectorAll('[data-testid=transcript-bubble]')].some((b) => b.textContent.includes(" +
                             json(kQuestion).dump() + "))",
                         true),
              true);
  }

  // The automatic notes, read from the program's own database file.
  std::vector<std::vector<std::string>> automatic_notes() {
    auto db = store::sqlite::Connection::open(app().home() / "data" / "com.dorv.app" / "notes.db");
    std::vector<std::vector<std::string>> rows;
    if (!db) return rows;
    auto q = db->prepare(
        "SELECT title, content, status, IFNULL(transcript, ''), IFNULL(duration, -1) FROM notes WHERE noteType = 'automatic' "
        "ORDER BY createdAt, rowid");
    if (!q) return rows;
    while (q->step().value_or(false))
      rows.push_back({*q->get<std::string>(0), *q->get<std::string>(1), *q->get<std::string>(2), *q->get<std::string>(3),
                      std::to_string(*q->get<std::int64_t>(4))});
    return rows;
  }
  std::vector<std::vector<std::string>> notes_until(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    auto rows = automatic_notes();
    while (rows.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(25ms);
      rows = automatic_notes();
    }
    return rows;
  }

  // The long answer's items that the stand-in may send so far.
  static void release(int items) {
    {
      std::lock_guard lock(script_mutex_);
      released_ = items;
    }
    released_cv_.notify_all();
  }
  static std::string long_item(int i) {
    return (i == 0 ? "" : "\n") + std::string("- Point ") + std::to_string(i + 1) + " of the answer, a line long enough to wrap once in the window, as a point of a real answer often does when it explains itself";
  }

  static constexpr int kLongItems = 40;
  static inline bool long_answer_ = false;
  static inline int released_ = 0;
  static inline std::condition_variable released_cv_;
  static inline std::vector<std::thread> streams_;
  static inline std::mutex script_mutex_;
  static inline std::set<std::size_t> heard_;
};

TEST_F(ListenGui, StartShowsTheTranscriptAndTheAnswerAndStopLeavesTheGeneratedNote) {
  const std::string generated = R"({"title":"Rate limiter design","content":"<p>A <b>token bucket</b> per client key.</p>"})";
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < generated.size(); i += 16) pieces.push_back(generated.substr(i, 16));
  service().route("POST", "/api/ai/openai/stream", Reply::openai_chat(pieces, std::nullopt));
  open_listen();
  start_and_hear(0);

  // The question promoted, its answer streamed into the Listen window and finished.
  EXPECT_EQ(eval_until("listen", "return document.querySelector('[data-testid=answer-question]')?.textContent?.includes(" + json(kQuestion).dump() + ") ?? false", true), true);
  EXPECT_EQ(eval_until("listen",
                       "const a = document.querySelector('[data-testid=answer-single]'); return !!a && "
                       "a.textContent.includes('every server sees the same count.') && !document.querySelector('[data-testid=answer-cursor]')",
                       true),
            true)
      << text_of("listen", "[data-testid=view-listen]");
  json answer = text_of("listen", "[data-testid=answer-single]");
  EXPECT_THAT(answer.get<std::string>(), ::testing::HasSubstr("token bucket"));
  EXPECT_THAT(answer.get<std::string>(), ::testing::Not(::testing::HasSubstr("**"))) << "the answer's markdown is rendered";
  auto path = (artifacts() / "listen-answer.png").string();
  app().request({{"op", "screenshot"}, {"window", "listen"}, {"path", path}});
  EXPECT_GT(fs::file_size(path), 200u);

  click("listen", "listen-stop");
  EXPECT_TRUE(realtime().wait_closed(0, 30s));
  auto rows = notes_until(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "Rate limiter design");
  EXPECT_EQ(rows[0][1], "<p>A <b>token bucket</b> per client key.</p>");
  EXPECT_EQ(rows[0][2], "ready");
  EXPECT_EQ(rows[0][3], kTranscript);
  auto asked = service().received("/api/ai/openai/stream");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].json_body()["messages"].back(), (json{{"role", "user"}, {"content", kTranscript}}));
  EXPECT_EQ(eval_until("listen", "return !!document.querySelector('[data-testid=listen-start]')", true), true);
}

TEST_F(ListenGui, WithGenerationRefusedStopKeepsTheTranscriptInANoteMarkedAsFailed) {
  service().clear_received();
  service().route("POST", "/api/ai/openai/stream",
                  Reply::json_reply(500, {{"code", "INTERNAL"}, {"message", "generation unavailable"}}));
  open_listen();
  start_and_hear(1);
  click("listen", "listen-stop");
  EXPECT_TRUE(realtime().wait_closed(1, 30s));
  auto rows = notes_until(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "Raw transcript");
  EXPECT_EQ(rows[1][1], "<p>" + kTranscript + "</p>");
  EXPECT_EQ(rows[1][2], "error");
  EXPECT_EQ(rows[1][3], kTranscript);
  EXPECT_TRUE(service().wait_for("/api/ai/openai/stream", 1, 1s)) << "generation was asked for first";
}

// An answer taller than the window: the window stops at its fit's bound and the answer scrolls
// inside it, following its end until the user scrolls up, with the controls in view throughout.
TEST_F(ListenGui, ALongAnswerScrollsInsideTheWindowWithStopInView) {
  service().route("POST", "/api/ai/openai/stream", Reply::openai_chat({R"({"title":"Long answer","content":"<p>Points.</p>"})"}, std::nullopt));
  {
    std::lock_guard lock(script_mutex_);
    long_answer_ = true;
  }
  release(20);
  open_listen();
  start_and_hear(realtime().upgrades().size());
  const std::string items = "return document.querySelectorAll('[data-testid=answer-single] li').length";
  // Read after two frames: by then the page has laid out, followed its end and fitted its height.
  const std::string after_frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
  auto gap_is = [&](const std::string& test) {
    return after_frames + "const a = document.querySelector('[data-testid=listen-content]'); return a.scrollHeight - a.scrollTop - a.clientHeight " + test + ";";
  };
  // Inside the window, and what a click at its middle reaches (not the resize grip over it).
  const std::string stop_inside = after_frames +
                                  "const stop = document.querySelector('[data-testid=listen-stop]'); const r = stop.getBoundingClientRect();"
                                  "return r.top >= 0 && r.bottom <= innerHeight && stop.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));";
  ASSERT_EQ(eval_until("listen", items, 20), 20);
  EXPECT_EQ(eval_until("listen", "return innerHeight", 480), 480) << "the fit stops at its bound";
  EXPECT_EQ(eval_until("listen", "const a = document.querySelector('[data-testid=listen-content]'); return a.scrollHeight > a.clientHeight + 200", true),
            true);
  EXPECT_EQ(eval_until("listen", gap_is("<= 1"), true), true) << "while the answer streams its end is in view";
  EXPECT_EQ(eval_until("listen", stop_inside, true), true);

  // The user scrolls up with the wheel: the view stays where they put it while items arrive.
  hover_in_page(app(), "listen", test_id("listen-content"));
  xdotool("click --repeat 5 --delay 30 4");
  EXPECT_EQ(eval_until("listen", gap_is("> 100"), true), true);
  // The wheel scrolls smoothly: the place is kept once it has come to rest.
  EXPECT_EQ(eval_until("listen",
                       "const a = document.querySelector('[data-testid=listen-content]'); const before = a.scrollTop;"
                       "for (let i = 0; i < 5; i++) await new Promise((r) => requestAnimationFrame(r)); return a.scrollTop === before;",
                       true),
            true);
  const json kept = app().eval("listen", after_frames + "return document.querySelector('[data-testid=listen-content]').scrollTop");
  release(30);
  ASSERT_EQ(eval_until("listen", items, 30), 30);
  EXPECT_EQ(app().eval("listen", after_frames + "return document.querySelector('[data-testid=listen-content]').scrollTop"), kept);

  // Back down to the end, it follows again to the answer's last line.
  xdotool("click --repeat 40 --delay 20 5");
  EXPECT_EQ(eval_until("listen", gap_is("<= 48"), true), true);
  release(kLongItems);
  ASSERT_EQ(eval_until("listen", "return !document.querySelector('[data-testid=answer-cursor]') && " + items.substr(7), kLongItems), kLongItems);
  EXPECT_EQ(eval_until("listen",
                       after_frames +
                           "const a = document.querySelector('[data-testid=listen-content]').getBoundingClientRect();"
                           "const items = document.querySelectorAll('[data-testid=answer-single] li');"
                           "const last = items[items.length - 1].getBoundingClientRect();"
                           "return last.bottom <= a.bottom + 1 && last.top >= a.top;",
                       true),
            true)
      << "the answer's last line is inside the answer area";
  // A toast of the session before may still stand over the bar's end: the click waits for it to go.
  EXPECT_EQ(eval_until("listen", stop_inside, true), true);
  save_screenshot(app(), "listen", artifacts() / "listen-long-answer.png");

  // A real click on Stop ends the session.
  const std::size_t session = realtime().upgrades().size() - 1;
  click("listen", "listen-stop");
  EXPECT_TRUE(realtime().wait_closed(session, 30s));
  EXPECT_EQ(eval_until("listen", "return !!document.querySelector('[data-testid=listen-start]')", true), true);
  std::lock_guard lock(script_mutex_);
  long_answer_ = false;
}

}  // namespace
}  // namespace dorv::gui
