// The satellite panels beside their windows, the detached note windows, the listen rail's frame
// commands and the listen window with its rail.
#include <gtest/gtest.h>

#include <thread>

#include "windows/fixture.hpp"
#include "windows/panel.hpp"
#include "windows/satellites.hpp"

namespace dorv::windows {
namespace {

// Sends page commands through the fixture's shell and checks the windows that result: frame,
// visibility, parent, build spec, trace and events. Most tests place an owner window first, open a
// satellite by command, then move, hide or reopen one of them and compare. Windows, trace and
// events live in the shell for the whole test, so loops remove windows and tests clear a record
// just before the step they measure. `call` also runs the job that finishes a new panel; tests
// that use `f.call` directly show that a command is complete when it answers. The frame arithmetic
// is also tested alone, without a window.
class SatelliteTest : public WindowsTest {
 protected:
  Result<ordered_json> call(const std::string& command, json args = json::object(), const std::string& from = "main") {
    auto reply = f.call(command, std::move(args), from);
    EXPECT_TRUE(reply.answered) << command;
    // The answer can arrive before a new panel is placed and shown, so callers could see a
    // half-finished window without this pump. An unanswered command is an EXPECT, since gtest's
    // ASSERT cannot be used in a function that returns a value.
    f.shell.pump();  // the finishing job of a new panel
    return reply.result;
  }
};

TEST_F(SatelliteTest, TheListenRailAndTranscriptGoBesideListenAtEveryScale) {
  for (double s : {1.0, 2.0}) {
    SCOPED_TRACE(s);
    // Each scale starts with no windows, so the second round builds its satellites at that scale
    // instead of reopening those of the first.
    for (auto& label : f.shell.window_labels()) f.shell.remove_window(label);
    f.shell.set_default_scale(s);
    // Listen at logical (400, 300), 600 × 400.
    place("listen", 400 * s, 300 * s, 600 * s, 400 * s, s);
    // The cast cuts off fractions, but every logical number below is whole and the scales are 1
    // and 2, so nothing is lost.
    auto px = [s](double v) { return static_cast<int>(v * s); };

    ASSERT_TRUE(call("open_listen_rail_window"));
    auto rail = window("listenrail");
    ASSERT_TRUE(rail);
    EXPECT_EQ(rail->spec().url, "index.html#/listenrail");
    EXPECT_EQ(rail->spec().initialization_script, "window.location.hash = '#/listenrail';");
    // The spec tells how the window was built, `visible()` how it stands now: built hidden, then
    // shown by the time the pump has run.
    EXPECT_FALSE(rail->spec().visible);
    EXPECT_TRUE(rail->visible());
    EXPECT_TRUE(rail->sticky()) << "made a panel";
    // Left of listen with a gap of 10 and centred on its height: x is 400 - 48 - 10 = 342, y is
    // 300 + (400 - 230) / 2 = 385. At scale 2 that is (684, 770) in physical pixels.
    EXPECT_EQ(rail->position(), (PhysicalPosition{px(342), px(385)}));
    EXPECT_EQ(rail->size(), (PhysicalSize{static_cast<unsigned>(px(48)), static_cast<unsigned>(px(230))}));
    EXPECT_EQ(rail->parent_label(), "listen");

    ASSERT_TRUE(call("open_listen_transcript_window"));
    auto transcript = window("listentranscript");
    // Right of listen with the same gap, tops level: x is 400 + 600 + 10 = 1010. The height is
    // listen's own, 400.
    EXPECT_EQ(transcript->position(), (PhysicalPosition{px(1010), px(300)}));
    EXPECT_EQ(transcript->size(), (PhysicalSize{static_cast<unsigned>(px(320)), static_cast<unsigned>(px(400))}));
    EXPECT_EQ(transcript->parent_label(), "listen");

  }
  EXPECT_TRUE(visibility_events().empty()) << "satellites have no visibility event";
}

TEST_F(SatelliteTest, ReopeningBringsASatelliteBackReplacedAndClosingOnlyHidesIt) {
  auto listen = place("listen", 400, 300, 600, 400);
  ASSERT_TRUE(call("open_listen_transcript_window"));
  ASSERT_TRUE(call("open_listen_rail_window"));
  ASSERT_TRUE(call("close_listen_transcript_window"));
  ASSERT_TRUE(call("close_listen_rail_window"));
  auto transcript = window("listentranscript");
  auto rail = window("listenrail");
  EXPECT_FALSE(transcript->visible());
  EXPECT_FALSE(rail->visible());

  // The listen window grew taller: the transcript takes its new height and place again.
  detach_child_window(listen, transcript);
  // Only the height changes, from 400 to 500, so the transcript's x and y stay 1010 and 300 while
  // its height must follow.
  ASSERT_TRUE(listen->set_size({600, 500}));
  f.shell.clear_trace();
  ASSERT_TRUE(call("open_listen_transcript_window"));
  ASSERT_TRUE(call("open_listen_rail_window"));
  EXPECT_TRUE(transcript->visible());
  EXPECT_TRUE(rail->visible());
  EXPECT_EQ(transcript->size(), (PhysicalSize{320, 500}));
  EXPECT_EQ(transcript->position(), (PhysicalPosition{1010, 300}));
  // The trace was cleared after the resize, so it holds the two reopenings only. Focus must not
  // appear in it: a satellite that comes back leaves the keyboard where it was.
  auto trace = f.shell.trace();
  for (const char* op : {"build:listentranscript", "listentranscript:focus", "listenrail:focus", "listenrail:position"})
    EXPECT_EQ(std::find(trace.begin(), trace.end(), op), trace.end()) << op;
}

TEST_F(SatelliteTest, WithoutTheirParentSatellitesUseTheFallbacks) {
  ASSERT_TRUE(call("open_listen_transcript_window"));
  // With no listen window to measure, the height is a fixed 420, and no position is requested. The
  // notes rail below likewise falls back to 480.
  EXPECT_EQ(window("listentranscript")->size(), (PhysicalSize{320, 420}));
  EXPECT_EQ(window("listentranscript")->position(), (PhysicalPosition{0, 0})) << "the system's placement";
  EXPECT_FALSE(window("listentranscript")->parent_label());
  ASSERT_TRUE(call("open_notes_rail_window"));
  EXPECT_EQ(window("notesrail")->size(), (PhysicalSize{56, 480}));
  ASSERT_TRUE(call("open_hub_brightness_window", {{"contentCenterY", 29}}));
  EXPECT_EQ(window("hubbrightness")->size(), (PhysicalSize{240, 40}));
  EXPECT_EQ(window("hubbrightness")->position(), (PhysicalPosition{0, 0}));
}

TEST_F(SatelliteTest, TheNotesRailGoesLeftOfNotesByItsOwnWidth) {
  auto notes = place("notes", 300, 200, 960, 640);
  ASSERT_TRUE(call("open_notes_rail_window"));
  auto rail = window("notesrail");
  EXPECT_EQ(rail->size(), (PhysicalSize{56, 640}));
  // The rail's right edge stays 10 from notes: 300 - 56 - 10 = 234. Top and height are those of
  // notes.
  EXPECT_EQ(rail->position(), (PhysicalPosition{234, 200}));
  EXPECT_EQ(rail->parent_label(), "notes");
  // Reopened after it became wider and notes moved.
  ASSERT_TRUE(rail->hide());
  // A child moves along with its parent. Detached, the rail stays at 234 while notes moves, so the
  // new place below can only come from the reopening.
  detach_child_window(notes, rail);
  ASSERT_TRUE(rail->set_size({80, 640}));
  ASSERT_TRUE(notes->set_position({500, 100}));
  ASSERT_TRUE(call("open_notes_rail_window"));
  // The rail's present width counts, not the 56 it was built with: 500 - 80 - 10 = 410.
  EXPECT_EQ(rail->position(), (PhysicalPosition{410, 100}));
  EXPECT_TRUE(rail->visible());
}

TEST_F(SatelliteTest, TheOpacitySliderFollowsTheBar) {
  // The bar at logical (500, 100), 420 wide; the content's centre 29 below its top.
  auto main = place("main", 500, 100, 420, 58);
  ASSERT_TRUE(call("open_hub_brightness_window", {{"contentCenterY", 29}}));
  auto slider = window("hubbrightness");
  EXPECT_EQ(slider->spec().url, "index.html#/hubbrightness");
  // The slider starts 4 right of the bar, 500 + 420 + 4 = 924, and its middle lies on the
  // content's centre: 100 + 29 - 40 / 2 = 109.
  EXPECT_EQ(slider->position(), (PhysicalPosition{924, 109}));
  EXPECT_EQ(slider->parent_label(), "main");
  ASSERT_TRUE(main->set_position({600, 150}));
  EXPECT_EQ(slider->position(), (PhysicalPosition{1024, 159})) << "a child window moves with the bar";
  ASSERT_TRUE(call("close_hub_brightness_window"));
  EXPECT_FALSE(slider->visible());
  ASSERT_TRUE(call("open_hub_brightness_window", {{"contentCenterY", 40}}));
  EXPECT_TRUE(slider->visible());
  // The new centre is used on an existing window too: 150 + 40 - 20 = 170. The x of 1024 is
  // unchanged because the bar has not moved since.
  EXPECT_EQ(slider->position(), (PhysicalPosition{1024, 170}));
  EXPECT_EQ(call("open_hub_brightness_window").error(),
            "invalid args `contentCenterY` for command `open_hub_brightness_window`: command "
            "open_hub_brightness_window missing required key contentCenterY");
}

TEST_F(SatelliteTest, HistoryWindowsTakeTheOwnersHeightUpTo500AndAreFinishedBeforeTheAnswer) {
  struct Case {
    std::string open, label, owner, type;
    std::optional<unsigned> owner_height;  // absent: no owner
    unsigned height;
  };
  // The height is the smaller of the owner's and 500: 800 gives 500, while 300 and 420 stay.
  // Without an owner it is the full 500.
  for (const auto& c : {Case{"open_input_history_window", "inputhistory", "input", "ask", 800, 500},
                        Case{"open_input_history_window", "inputhistory", "input", "ask", 300, 300},
                        Case{"open_input_history_window", "inputhistory", "input", "ask", std::nullopt, 500},
                        Case{"open_context_history_window", "contexthistory", "context", "vision", 420, 420}}) {
    SCOPED_TRACE(c.label + " " + std::to_string(c.owner_height.value_or(0)));
    for (auto& label : f.shell.window_labels()) f.shell.remove_window(label);
    // Events are counted exactly after the reopening, so those of an earlier case must not remain.
    f.shell.clear_events();
    if (c.owner_height) place(c.owner, 900, 200, 600, *c.owner_height);

    // Synchronous, on the main thread: no pump needed.
    auto reply = f.call(c.open);
    ASSERT_TRUE(reply.result) << reply.result.error();
    auto history = window(c.label);
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->visible());
    EXPECT_EQ(history->size(), (PhysicalSize{320, c.height}));
    EXPECT_EQ(history->spec().initialization_script,
              "window.location.hash = '#/" + c.label + "'; window.__conversationHistoryInitialType = '" + c.type + "';");
    EXPECT_TRUE(f.shell.events_named("conversationhistory:show").empty()) << "a new window reads the script";
    if (c.owner_height) {
      // Left of the owner by the history's width and a gap of 10: 900 - 320 - 10 = 570, with the
      // tops level.
      EXPECT_EQ(history->position(), (PhysicalPosition{570, 200}));
      EXPECT_EQ(history->parent_label(), c.owner);
    } else {
      EXPECT_EQ(history->position(), (PhysicalPosition{0, 0})) << "not moved without an owner";
    }

    // Reopened: placed and sized again and told which history to show, that window only.
    ASSERT_TRUE(f.call("close_" + c.owner + "_history_window").result);
    EXPECT_FALSE(history->visible());
    ASSERT_TRUE(f.call(c.open).result);
    EXPECT_TRUE(history->visible());
    // The initialization script gave a new window its type. A reopened one is already loaded, so
    // the type has to reach it as an event, sent once and to that label alone.
    auto shown = f.shell.events_named("conversationhistory:show");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].target, c.label);
    EXPECT_EQ(shown[0].payload, c.type);
  }
}

TEST_F(SatelliteTest, AHistoryWindowFollowsItsOwnersResizesOnly) {
  auto input = place("input", 900, 200, 600, 300);
  ASSERT_TRUE(f.call("open_input_history_window").result);
  auto history = window("inputhistory");
  ASSERT_EQ(history->size(), (PhysicalSize{320, 300}));
  // Puts the history out of step with its owner on purpose; otherwise a follow that sets 300 again
  // could not be told from no follow at all.
  ASSERT_TRUE(history->set_size({320, 200}));
  input->fire({shell::WindowEventKind::moved});
  EXPECT_EQ(history->size(), (PhysicalSize{320, 200})) << "only a resize counts";
  input->fire({shell::WindowEventKind::resized});
  EXPECT_EQ(history->size(), (PhysicalSize{320, 300}));
  // The owner's own size requests are resizes too, once its frame has changed.
  ASSERT_TRUE(input->set_size({600, 700}));
  // The cap of 500 holds when following too: the owner is 700 high.
  EXPECT_EQ(history->size(), (PhysicalSize{320, 500}));
  ASSERT_TRUE(input->set_size({600, 0}));
  // The lower bound is 1, so an owner of height 0 never leads to a history of height 0.
  EXPECT_EQ(history->size(), (PhysicalSize{320, 1}));
  // Reopening registers no second handler: one resize, one size request.
  ASSERT_TRUE(f.call("open_input_history_window").result);
  // Cleared after the reopening, whose own size request would otherwise be counted. A second
  // handler would make the single resize below give two requests.
  f.shell.clear_trace();
  input->fire({shell::WindowEventKind::resized});
  auto trace = f.shell.trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "inputhistory:size(320x1)"), 1) << ::testing::PrintToString(trace);
}

TEST_F(SatelliteTest, ABuildFailureIsTheErrorAndTheNextOpenTriesAgain) {
  for (const char* label : {"listenrail", "inputhistory"}) {
    SCOPED_TRACE(label);
    f.shell.fail_build(label, "cannot build");
  }
  // The build's message reaches the page unchanged, both for a panel finished by a later job and
  // for a history window finished before the answer.
  EXPECT_EQ(call("open_listen_rail_window").error(), "cannot build");
  EXPECT_EQ(call("open_input_history_window").error(), "cannot build");
  EXPECT_FALSE(window("listenrail"));
}

TEST_F(SatelliteTest, ADetachedNoteWindowIsOneWindowPerNoteAndClosesForGood) {
  json args{{"noteId", "3f2a-77"}, {"title", "Stand-up"}, {"width", 640}, {"height", 480}};
  ASSERT_TRUE(call("open_detached_note_window", args));
  // The label is the note's id behind a fixed prefix, which is how a second open and the close
  // find the same window.
  auto note = window("detached-note-3f2a-77");
  ASSERT_TRUE(note);
  const auto& spec = note->spec();
  EXPECT_EQ(spec.url, "index.html#/detached-note?noteId=3f2a-77");
  EXPECT_EQ(spec.initialization_script, "window.location.hash = '#/detached-note?noteId=3f2a-77';");
  EXPECT_EQ(spec.title, "Stand-up");
  EXPECT_EQ(spec.width, 640);
  EXPECT_EQ(spec.height, 480);
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.visible);
  EXPECT_TRUE(spec.transparent);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_FALSE(spec.position) << "the system places it";
  EXPECT_FALSE(note->sticky()) << "never a panel";
  EXPECT_FALSE(note->parent_label());

  // Again: the same window, shown and focused, title and size left as they are.
  ASSERT_TRUE(note->hide());
  f.shell.clear_trace();
  args["title"] = "Other";
  args["width"] = 200;
  ASSERT_TRUE(call("open_detached_note_window", args));
  EXPECT_TRUE(note->visible());
  // The whole trace is compared, so any title, size or build request from the second open would
  // fail here.
  EXPECT_EQ(f.shell.trace(), (std::vector<std::string>{"detached-note-3f2a-77:show", "detached-note-3f2a-77:focus"}));

  ASSERT_TRUE(call("close_detached_note_window", {{"noteId", "3f2a-77"}}));
  EXPECT_FALSE(window("detached-note-3f2a-77"));
  EXPECT_EQ(*call("close_detached_note_window", {{"noteId", "3f2a-77"}}), nullptr) << "a missing window is no error";
}

TEST_F(SatelliteTest, ANoteIdOutsideTheLabelAlphabetIsRefusedBeforeAnythingIsBuilt) {
  // The id becomes part of the label, the address and a quoted string in the initialization
  // script. With "a'b" the quote would end that string early, so such ids are refused instead of
  // escaped.
  for (const char* id : {"a'b", "x y", "n';alert(1);'", "a.b"}) {
    SCOPED_TRACE(id);
    auto reply = call("open_detached_note_window", {{"noteId", id}, {"title", "t"}, {"width", 10}, {"height", 10}});
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find("is invalid"), std::string::npos) << reply.error();
  }
  // Counts every window, not just notes: a refused id leaves nothing half built.
  EXPECT_EQ(f.shell.window_labels().size(), 0u);
  EXPECT_EQ(call("open_detached_note_window", {{"noteId", "n"}, {"title", "t"}, {"width", 10}}).error(),
            "invalid args `height` for command `open_detached_note_window`: command open_detached_note_window "
            "missing required key height");
}

TEST(AtomicFrame, ThePagesMovementAppliesToTheCurrentFrameTopEdgeKept) {
  struct Case {
    std::string name;
    FrameChange change;
    shell::LogicalPosition expected;
  };
  const shell::LogicalPosition current{200, 300};
  // The height matters when it differs from the page's starting height. In the last row x is 200 +
  // (90 - 100) = 190, and y is 300 + (120 - 100) + (230 - 200) = 350. In the other rows both
  // heights are 230 and that last term is zero.
  const double height = 230;
  for (const auto& c : {
           Case{"nothing changes", {200, 300, 230, 200, 300, 48, 230}, {200, 300}},
           Case{"100 taller, y kept", {200, 300, 230, 200, 300, 48, 330}, {200, 300}},
           Case{"moved by the page", {200, 300, 230, 170, 340, 48, 230}, {170, 340}},
           // The window is no longer where the page last put it: only the differences count.
           Case{"from an older frame", {100, 100, 200, 90, 120, 320, 400}, {190, 350}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(atomic_frame_origin(current, height, c.change), c.expected);
  }
}

TEST_F(SatelliteTest, TheAtomicFrameIsOneFrameRequestOnTheCallingWindow) {
  for (double s : {1.0, 2.0}) {
    SCOPED_TRACE(s);
    f.shell.remove_window("listenrail");
    auto rail = place("listenrail", 342 * s, 385 * s, 48 * s, 230 * s, s);
    f.shell.clear_trace();
    // The starting values match the rail's real frame, so the differences lead exactly to (70,
    // 300). They are logical at both scales; the window is checked in physical pixels.
    json args{{"fromX", 342}, {"fromY", 385}, {"fromHeight", 230}, {"x", 70}, {"y", 300}, {"width", 320}, {"height", 400}};
    auto reply = call("set_window_frame_atomic", args, "listenrail");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, nullptr);
    EXPECT_EQ(rail->position(), (PhysicalPosition{static_cast<int>(70 * s), static_cast<int>(300 * s)}));
    EXPECT_EQ(rail->size(), (PhysicalSize{static_cast<unsigned>(320 * s), static_cast<unsigned>(400 * s)}));
    // Two separate requests could show the rail for a moment at its new place with its old size.
    EXPECT_EQ(f.shell.trace().size(), 1u) << "position and size in one change";
  }
  EXPECT_EQ(call("set_window_frame_atomic",
                 {{"fromX", 0}, {"fromY", 0}, {"fromHeight", 1}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}},
                 "gone")
                .error(),
            "window not found");
  // Several keys are missing; the error names the first one after `fromX`.
  EXPECT_EQ(call("set_window_frame_atomic", {{"fromX", 0}}, "listenrail").error(),
            "invalid args `fromY` for command `set_window_frame_atomic`: command set_window_frame_atomic missing "
            "required key fromY");
}

TEST_F(SatelliteTest, AnAtomicFrameJobDroppedUnrunAnswersCancelled) {
  place("listenrail", 0, 0, 48, 230);
  struct Answer {
    std::mutex mutex;
    std::optional<Result<ordered_json>> value;
  };
  // Shared with the callback, so the answer still has a place to go if it arrives after a failed
  // assertion has ended the test.
  auto answer = std::make_shared<Answer>();
  json args{{"fromX", 0}, {"fromY", 0}, {"fromHeight", 230}, {"x", 5}, {"y", 5}, {"width", 48}, {"height", 230}};
  // Invoked directly because the test must go on while the command is unanswered, and must not
  // pump: that would run the job instead of dropping it.
  f.shell.invoke({"set_window_frame_atomic", args, "listenrail", [answer](Result<ordered_json> r) {
                    std::lock_guard lock(answer->mutex);
                    answer->value = std::move(r);
                  }});
  // It waits for the main thread without a limit of its own: the job is there until dropped.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::size_t dropped = 0;
  // The job may not be queued yet at the first look, so dropping is retried until it catches one.
  // The same 20 seconds also bound the wait for the answer.
  while (dropped == 0 && std::chrono::steady_clock::now() < deadline) {
    dropped = f.shell.drop_jobs();
    std::this_thread::yield();
  }
  ASSERT_EQ(dropped, 1u);
  // Locks for one look at a time, so the callback can store its answer between looks.
  auto answered = [&] {
    std::lock_guard lock(answer->mutex);
    return answer->value.has_value();
  };
  while (!answered() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  std::lock_guard lock(answer->mutex);
  ASSERT_TRUE(answer->value);
  EXPECT_EQ(answer->value->error(), "Atomic window-frame update was cancelled");
  EXPECT_EQ(window("listenrail")->position(), (PhysicalPosition{0, 0}));
}

TEST_F(SatelliteTest, TheListenWindowHidesAloneAndLeavesItsRailOnScreen) {
  auto listen = place("listen", 400, 300, 600, 400);
  auto rail = place("listenrail", 342, 385, 48, 230);
  attach_child_window(listen, rail);

  // Synchronous: the job has run when the command answers.
  ASSERT_TRUE(f.call("set_listen_window_visible", {{"visible", false}}).result);
  EXPECT_FALSE(listen->visible());
  EXPECT_TRUE(rail->visible());
  // A child would go off screen with its parent, so the rail is let go when listen hides and
  // attached again when it shows.
  EXPECT_FALSE(rail->parent_label());
  EXPECT_FALSE(rail->sticky()) << "detached: its own workspace only";

  ASSERT_TRUE(f.call("set_listen_window_visible", {{"visible", true}}).result);
  EXPECT_TRUE(listen->visible());
  EXPECT_EQ(rail->parent_label(), "listen");
  ASSERT_TRUE(listen->set_position({500, 300}));
  // Proves the new attachment works: listen moves 100 to the right and the rail goes from 342 to
  // 442.
  EXPECT_EQ(rail->position(), (PhysicalPosition{442, 385}));

  // Without the rail only listen changes; without either, nothing.
  f.shell.remove_window("listenrail");
  ASSERT_TRUE(f.call("set_listen_window_visible", {{"visible", false}}).result);
  EXPECT_FALSE(listen->visible());
  f.shell.remove_window("listen");
  EXPECT_EQ(*f.call("set_listen_window_visible", {{"visible", true}}).result, nullptr);
  // A wrong type is refused even though neither window exists, where a proper boolean was just
  // answered with null.
  EXPECT_FALSE(f.call("set_listen_window_visible", {{"visible", "yes"}}).result);
}

}  // namespace
}  // namespace dorv::windows
