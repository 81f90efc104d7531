// An interview as a user goes through it, in the real program on an X display with a window
// manager, against the stand-in web service and realtime server, with a private PulseAudio daemon
// whose microphone plays a tone: a résumé (a real PDF) uploaded from the settings window, the
// listen context prepared in the rail's context panel and applied, Listen opened from the bar and
// started, the question heard shown in the rail's transcript, promoted and answered in pieces on
// screen, a translation chosen, Stop; then the listen conversation in the rail's history and the
// automatic note in the notes window. Pictures of each step are kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "core/encoding.hpp"
#include "gui/gui_suite.hpp"
#include "store/sqlite.hpp"

#include <cairo.h>

namespace dorv::gui {
namespace {

using dorv::testing::RealtimeConnection;
using dorv::testing::RealtimeFrame;
using dorv::testing::RealtimeServerStandIn;
using dorv::testing::ReceivedRequest;
using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Tall enough for the settings window, which hangs below the centred bar.
constexpr int kScreenWidth = 1920, kScreenHeight = 1440;

const std::string kQuestion = "How did you use C++ and SQL together in your last project?";
const std::string kTranscript = "USER: " + kQuestion;
// The answer streams in two parts: the first while the test watches it on screen, the rest after.
const std::vector<std::string> kFirstDeltas{"I wrote the **storage layer** in C++, ", "with SQLite underneath, "};
const std::vector<std::string> kLastDeltas{"and kept every query behind one small interface."};
const std::string kPrepared = "Senior C++ engineer interview at Acme; the candidate is Jane Doe.";
const std::string kSetupPrompt = "You help the user prepare context for Dorv's Listen mode.";

// Pieces of a text, as a streamed reply sends it.
std::vector<std::string> pieces_of(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); i += size) out.push_back(text.substr(i, size));
  return out;
}

// Whether a picture's rectangle (in its pixels) holds marks that stand out from its most common
// shade, as text on a field does: the share of its pixels whose luminance is at least 0.4 away.
double marked_share(const fs::path& png, int left, int top, int width, int height) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot read " + png.string());
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::vector<int> shades;
  for (int y = top; y < top + height && y < cairo_image_surface_get_height(image); ++y)
    for (int x = left; x < left + width && x < cairo_image_surface_get_width(image); ++x) {
      const auto* p = data + y * stride + x * 4;  // B, G, R, A in memory
      shades.push_back((2126 * p[2] + 7152 * p[1] + 722 * p[0]) / 10000);
    }
  cairo_surface_destroy(image);
  if (shades.empty()) return 0;
  std::vector<int> sorted = shades;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const int usual = sorted[sorted.size() / 2];
  const auto marked = std::count_if(shades.begin(), shades.end(), [usual](int v) { return std::abs(v - usual) >= 102; });
  return static_cast<double>(marked) / static_cast<double>(shades.size());
}

bool is_setup_chat(const ReceivedRequest& r) {
  json messages = r.json_body().value("messages", json::array());
  return !messages.empty() && messages[0].value("content", std::string()).rfind(kSetupPrompt, 0) == 0;
}

class JourneyInterview : public GuiSuite<JourneyInterview> {
 protected:
  friend GuiSuite;
  // Windows are placed from the bar's place: the bar first takes its own, in the middle.
  static GuiOptions options() {
    return {.screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
            .sound = 440,
            .service = true,
            .realtime = true,
            .centred = true,
            .artifacts = "journeys/interview"};
  }
  static void prepare() {
    // The first sound of a session is heard as the interviewer's question; the answer asked for
    // starts streaming, and the test sends the rest once it has seen the start on screen.
    realtime().on_text([](RealtimeConnection& c, const RealtimeFrame& frame) {
      const std::string type = frame.type();
      std::lock_guard lock(script_mutex_);
      if (type == "input_audio_buffer.append" && heard_.insert(c.index()).second) {
        c.send_event({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", "item_1"}, {"delta", "How did you"}});
        c.send_event({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "item_1"}, {"transcript", kQuestion}});
      } else if (type == "response.create" && answered_.insert(c.index()).second) {
        for (const auto& d : kFirstDeltas) c.send_event({{"type", "response.output_text.delta"}, {"delta", d}});
      }
    });
    service().route("POST", "/api/ai/openai/question-detection", Reply::classification("new_question", kQuestion));
    // The one streaming path answers both the rail's preparation chat and the automatic note.
    const std::string ready = json{{"message", "I'm ready to help you prepare for this interview."},
                                   {"status", "ready"},
                                   {"choices", json::array()},
                                   {"context", kPrepared}}
                                  .dump();
    const std::string note = R"({"title":"Interview: C++ and SQL","content":"<p>The <b>storage layer</b> in C++ over SQLite.</p>"})";
    service().route("POST", "/api/ai/openai/stream", [ready, note](const ReceivedRequest& r) {
      return Reply::openai_chat(pieces_of(is_setup_chat(r) ? ready : note, 16), json{{"total_tokens", 30}});
    });
  }

  json text_until(const std::string& window, const std::string& selector, const std::string& part) {
    return eval_until(window, "return document.querySelector(" + json(selector).dump() + ")?.textContent?.includes(" + json(part).dump() + ") ?? false",
                      true);
  }

  // A real pointer click in the middle of the element, once the page shows it and X has its window
  // on the screen.
  void click(const std::string& window, const std::string& id) {
    ASSERT_EQ(has(window, test_id(id)), true) << window << ": " << id;
    wait_map_state(app(), window, "IsViewable");
    click_in_page(app(), window, test_id(id));
  }
  void click_bar(const std::string& id) {
    wait_bar_settled(app());
    activate("main");
    click("main", id);
  }

  // The native file dialog the page opened, answered with `file` as the user's pick.
  void pick_file(const fs::path& file) {
    json open;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (open.empty() && std::chrono::steady_clock::now() < deadline) {
      open = app().request({{"op", "dialogs"}});
      if (open.empty()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(open.size(), 1u) << "no file dialog opened";
    ASSERT_EQ(open[0]["kind"], "file");
    app().request({{"op", "answer_dialog"}, {"accept", true}, {"path", file.string()}});
  }

  // The rail's frame is the one the back end gives for its content: it has followed the Listen
  // window and finished its animation, so a click lands where the page has its buttons.
  void rail_on_target(const std::string& content) {
    json want, got;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
      want = app().call("listenrail", "get_listen_rail_target_rect", {{"content", content}})["value"];
      json d = app().describe("listenrail");
      const double s = d["scaleFactor"].get<double>();
      got = {{"x", d["position"]["x"].get<double>() / s}, {"y", d["position"]["y"].get<double>() / s},
             {"width", d["outerSize"]["width"].get<double>() / s}, {"height", d["outerSize"]["height"].get<double>() / s}};
      bool near = want.is_object();
      for (const char* k : {"x", "y", "width", "height"})
        near = near && std::abs(got[k].get<double>() - want[k].get<double>()) <= 1;
      if (near) return;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    FAIL() << content << ": the rail is at " << got.dump() << ", its frame is " << want.dump();
  }
  std::string rail_shows(const std::string& content) {
    return "const v = document.querySelector('[data-testid=view-listenrail]'); return !!v && v.dataset.content === " + json(content).dump() +
           (content == "none" ? " && v.dataset.shown === 'none'" : " && v.dataset.visible === 'true'");
  }
  // A click on one of the rail's buttons, then the rail settled on what it shows.
  void rail_choose(const std::string& button, const std::string& content) {
    const std::string now = app().eval("listenrail", "return document.querySelector('[data-testid=view-listenrail]').dataset.content").get<std::string>();
    rail_on_target(now == "none" ? "compact" : now);
    click("listenrail", "rail-button-" + button);
    ASSERT_EQ(eval_until("listenrail", rail_shows(content), true), true)
        << button << " " << app().eval("listenrail", "return JSON.stringify(document.querySelector('[data-testid=view-listenrail]').dataset) + ' ' + document.body.innerText.slice(0, 300)").dump();
    rail_on_target(content == "none" ? "compact" : content);
  }

  // Clicks into the field and types the text with the keyboard.
  void type_into(const std::string& window, const std::string& id, const std::string& text) {
    activate(window);
    click(window, id);
    ASSERT_EQ(eval_until(window, "return document.activeElement?.dataset?.testid ?? null", id), id);
    xdotool("type --delay 15 " + json(text).dump());
    ASSERT_EQ(eval_until(window, "return document.querySelector(" + json(test_id(id)).dump() + ").value", text), text);
  }

  std::vector<std::vector<std::string>> automatic_notes() {
    auto db = store::sqlite::Connection::open(app().home() / "data" / "com.dorv.app" / "notes.db");
    std::vector<std::vector<std::string>> rows;
    if (!db) return rows;
    auto q = db->prepare("SELECT id, title, status, IFNULL(transcript, '') FROM notes WHERE noteType = 'automatic' ORDER BY createdAt, rowid");
    if (!q) return rows;
    while (q->step().value_or(false))
      rows.push_back({*q->get<std::string>(0), *q->get<std::string>(1), *q->get<std::string>(2), *q->get<std::string>(3)});
    return rows;
  }

  static inline std::mutex script_mutex_;
  static inline std::set<std::size_t> heard_, answered_;
};

TEST_F(JourneyInterview, FromTheResumeToTheNoteAndTheHistory) {
  // The résumé, a real PDF, uploaded from the settings window.
  const fs::path resume = dir() / "jane-doe-resume.pdf";
  fs::copy_file(fs::path(DORV_FIXTURES) / "documents" / "three-pages.pdf", resume);
  click_bar("hub-settings");
  ASSERT_EQ(app().wait_window("panel", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "panel"}});
  click("panel", "tab-settings");
  ASSERT_EQ(has("panel", test_id("card-resume")), true);
  // The card sits low in the tab: brought into view as the wheel would.
  app().eval("panel", "document.querySelector('[data-testid=resume-upload]').scrollIntoView({ block: 'center' }); return null");
  activate("panel");
  click("panel", "resume-upload");
  pick_file(resume);
  ASSERT_EQ(text_until("panel", test_id("resume-name"), "jane-doe-resume.pdf"), true);
  EXPECT_EQ(text_of("panel", test_id("resume-upload")), "Replace");
  screenshot("panel", "1-resume-uploaded");
  // What the settings' lists show can be read as WebKitGTK draws them: their text stands out
  // from the field, inside its border and left of its arrow.
  for (const std::string list : {"language-select", "auto-delete-select"}) {
    json r = app().eval("panel", "const r = document.querySelector(" + json(test_id(list)).dump() +
                                     ").getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round)");
    const double s = app().describe("panel")["scaleFactor"].get<double>();
    const double share = marked_share(artifacts() / "1-resume-uploaded.png", static_cast<int>((r[0].get<int>() + 4) * s),
                                      static_cast<int>((r[1].get<int>() + 4) * s), static_cast<int>((r[2].get<int>() * 0.6) * s),
                                      static_cast<int>((r[3].get<int>() - 8) * s));
    EXPECT_GT(share, 0.02) << list << " shows no readable text";
  }
  click_bar("hub-settings");
  wait_map_state(app(), "panel", "IsUnMapped");

  // Listen opened from the bar with its rail; the context prepared in the rail's context panel,
  // whose chat reads the résumé's text, and applied.
  click_bar("hub-listen");
  ASSERT_EQ(app().wait_window("listen", "visible", true), true);
  ASSERT_EQ(app().wait_window("listenrail", "visible", true), true);
  ASSERT_EQ(has("listen", test_id("listen-start")), true);
  ASSERT_EQ(has("listenrail", test_id("rail-button-context")), true);
  ASSERT_EQ(eval_until("listenrail", rail_shows("none"), true), true);
  rail_choose("context", "context");
  ASSERT_EQ(eval_until("listenrail", "return document.querySelector('[data-testid=rail-resume]')?.dataset.stored ?? null", "true"), "true")
      << "the context panel knows the résumé";
  type_into("listenrail", "chat-input", "A senior C++ engineer interview at Acme");
  click("listenrail", "chat-send");
  ASSERT_EQ(has("listenrail", test_id("rail-apply")), true) << text_of("listenrail", test_id("rail-context"));
  auto asked = service().received("/api/ai/openai/stream");
  ASSERT_EQ(asked.size(), 1u);
  json messages = asked[0].json_body()["messages"];
  EXPECT_THAT(messages[0]["content"].get<std::string>(), HasSubstr("ATTACHED DOCUMENT CONTENT:\nUser's CV/resume:\nJane Doe"));
  EXPECT_THAT(messages[0]["content"].get<std::string>(), HasSubstr("Skills: C++, SQL"));
  EXPECT_EQ(messages.back(), (json{{"role", "user"}, {"content", "A senior C++ engineer interview at Acme"}}));
  click("listenrail", "rail-apply");
  EXPECT_EQ(eval_until("listenrail", "return (await window.__dorvPage.invoke('get_listen_context'))?.description ?? null", kPrepared), kPrepared);
  screenshot("listenrail", "2-context-applied");
  // Closed again: while the panel is open the Listen window lets clicks through. The page reads the
  // context after it has asked for the clicks back, so once it knows the context it takes them.
  rail_choose("context", "none");
  ASSERT_EQ(eval_until("listen", "return !document.querySelector('[data-testid=listen-add-context]')", true), true)
      << "the Listen window knows the context";

  // Listen on the microphone, started: the session opens with the context, hears the tone, and
  // the question comes back as a transcript in the rail.
  const std::string free_on = "return document.querySelector('[data-testid=listen-mode-free]').getAttribute('aria-checked')";
  if (app().eval("listen", free_on) != "true") click("listen", "listen-mode-free");
  ASSERT_EQ(eval_until("listen", free_on, "true"), "true");
  click("listen", "listen-start");
  ASSERT_TRUE(realtime().wait_for_type("input_audio_buffer.append", 1, 30s));
  int loudest = 0;
  for (const auto& f : realtime().frames_of_type("input_audio_buffer.append")) loudest = std::max(loudest, loudest_sample(f));
  EXPECT_GT(loudest, 200) << "the microphone's tone, not silence";
  auto updates = realtime().frames_of_type("session.update");
  ASSERT_FALSE(updates.empty());
  EXPECT_THAT(updates[0].json_value()["session"].value("instructions", std::string()), HasSubstr("Context: " + kPrepared));
  ASSERT_EQ(has("listen", test_id("listen-stop")), true);
  rail_choose("transcript", "transcript");
  EXPECT_EQ(eval_until("listenrail",
                       "return [...document.querySelectorAll('[data-testid=rail-transcript-group]')].some((g) => g.textContent.includes(" +
                           json(kQuestion).dump() + "))",
                       true),
            true)
      << text_of("listenrail", test_id("rail-transcript"));
  screenshot("listenrail", "3-transcript");

  // The question promoted, its answer on screen while it streams, then finished.
  EXPECT_EQ(text_until("listen", test_id("answer-question"), kQuestion), true);
  ASSERT_TRUE(realtime().wait_for_type("response.create", 1, 30s));
  EXPECT_EQ(eval_until("listen",
                       "const a = document.querySelector('[data-testid=answer-single]'); return !!a && a.textContent.includes('with SQLite underneath') && "
                       "!!document.querySelector('[data-testid=answer-cursor]')",
                       true),
            true)
      << text_of("listen", test_id("view-listen"));
  screenshot("listen", "4-answer-streaming");
  auto session = realtime().connection(0);
  for (const auto& d : kLastDeltas) session->send_event({{"type", "response.output_text.delta"}, {"delta", d}});
  session->send_event({{"type", "response.done"}, {"response", {{"status", "completed"}, {"usage", {{"total_tokens", 42}}}}}});
  EXPECT_EQ(eval_until("listen",
                       "const a = document.querySelector('[data-testid=answer-single]'); return !!a && "
                       "a.textContent.includes('behind one small interface.') && !document.querySelector('[data-testid=answer-cursor]')",
                       true),
            true)
      << text_of("listen", test_id("view-listen"));
  EXPECT_THAT(text_of("listen", test_id("answer-single")).get<std::string>(), ::testing::Not(HasSubstr("**"))) << "the markdown is rendered";
  screenshot("listen", "5-answer");

  // A translation chosen in the rail: the live session is told, the Listen window widens and shows
  // the answer beside its translation, centred again under the bar.
  const json before = app().describe("listen");
  rail_choose("translate", "translate");
  click("listenrail", "rail-language-fr");
  EXPECT_TRUE(realtime().wait_until(
      [](const std::vector<RealtimeFrame>& frames) {
        return std::any_of(frames.begin(), frames.end(), [](const RealtimeFrame& f) {
          return f.type() == "session.update" &&
                 f.json_value()["session"].value("instructions", std::string()).find("Translation mode is enabled with target language: fr.") !=
                     std::string::npos;
        });
      },
      30s));
  EXPECT_EQ(eval_until("listen", "return document.querySelector('[data-testid=answer-translated]')?.textContent?.includes('Translation - Français') ?? false", true), true)
      << text_of("listen", test_id("view-listen"));
  const int wider = before["outerSize"]["width"].get<int>() + 280;
  ASSERT_EQ(app().wait_window("listen", "outerSize", json{{"width", wider}, {"height", before["outerSize"]["height"]}}),
            (json{{"width", wider}, {"height", before["outerSize"]["height"]}}));
  const json centred{{"x", before["position"]["x"].get<int>() - 140}, {"y", before["position"]["y"]}};
  ASSERT_EQ(app().wait_window("listen", "position", centred), centred);
  rail_on_target("translate");
  screenshot("listen", "6-translation");

  // Stop: the session ends and leaves its note.
  click("listen", "listen-stop");
  EXPECT_TRUE(realtime().wait_closed(0, 30s));
  ASSERT_EQ(has("listen", test_id("listen-start")), true);
  auto deadline = std::chrono::steady_clock::now() + 30s;
  auto notes = automatic_notes();
  while (notes.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(25ms);
    notes = automatic_notes();
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0][1], "Interview: C++ and SQL");
  EXPECT_EQ(notes[0][2], "ready");
  EXPECT_EQ(notes[0][3], kTranscript);

  // The listen conversation in the rail's history, opened: the question and its answer.
  rail_choose("history", "history");
  ASSERT_EQ(eval_until("listenrail", "return document.querySelectorAll('[data-testid=rail-history] [data-testid=conversation-row]').length", 1), 1);
  EXPECT_EQ(text_until("listenrail", "[data-testid=rail-history] [data-testid=conversation-title]", "How did you use C"), true);
  screenshot("listenrail", "7-history");
  click("listenrail", "conversation-pick");
  ASSERT_EQ(has("listenrail", test_id("rail-history-card")), true);
  EXPECT_EQ(text_until("listenrail", test_id("rail-history-card"), kQuestion), true);
  EXPECT_EQ(text_until("listenrail", test_id("rail-history-card"), "behind one small interface."), true);
  screenshot("listenrail", "8-history-conversation");

  // The automatic note in the notes window, opened from the bar.
  click_bar("hub-notes");
  ASSERT_EQ(app().wait_window("notes", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "notes"}});
  const json ids = json::array({notes[0][0]});
  EXPECT_EQ(eval_until("notes", "return [...document.querySelectorAll('[data-testid=note-card]')].map((e) => e.getAttribute('data-note-id'))", ids), ids);
  EXPECT_EQ(text_until("notes", "[data-testid=note-card] h3", "Interview: C++ and SQL"), true);
  screenshot("notes", "9-note");
}

}  // namespace
}  // namespace dorv::gui
