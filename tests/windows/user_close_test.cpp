// Closes that the window manager asks for (Alt+F4, a taskbar's close) and the numbers pages send
// for places and sizes.
#include <gtest/gtest.h>

#include "windows/fixture.hpp"
#include "windows/panel.hpp"

namespace dorv::windows {
namespace {

class UserCloseTest : public WindowsTest {
 protected:
  Result<ordered_json> call(const std::string& command, json args = json::object(), const std::string& from = "main") {
    auto reply = f.call(command, std::move(args), from);
    EXPECT_TRUE(reply.answered) << command;
    f.shell.pump();  // the finishing job of a new window
    return reply.result;
  }
};

struct CloseRow {
  std::string label;
  std::string open;  // the command that opens it; empty: "main", made a panel at start-up
  json args = json::object();
  bool tells = false;  // a "window-visibility-changed" false goes to the bar
};

// A panel refuses the close and takes its own way out; the bar stays. Every command that needs a
// window still finds it afterwards.
TEST_F(UserCloseTest, APanelClosedByTheWindowManagerIsHiddenTheWayItsOwnCloseHidesIt) {
  const std::vector<CloseRow> rows = {
      {"main", ""},
      {"listen", "open_listen_window", {}, true},
      {"input", "open_input_window", {}, true},
      {"context", "open_context_window", {}, true},
      {"panel", "open_panel_window", {}, true},
      {"notes", "open_notes_window", {}, true},
      {"help", "open_help_window", {}, true},
      {"listenrail", "open_listen_rail_window"},
      {"listentranscript", "open_listen_transcript_window"},
      {"notesrail", "open_notes_rail_window"},
      {"hubbrightness", "open_hub_brightness_window", {{"contentCenterY", 29}}},
      {"inputhistory", "open_input_history_window"},
      {"contexthistory", "open_context_history_window"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    for (auto& label : f.shell.window_labels()) f.shell.remove_window(label);
    auto main = place("main", 560, 40, 800, 60);
    convert_to_panel(*f.app, main);
    if (!r.open.empty()) ASSERT_TRUE(call(r.open, r.args));
    auto w = window(r.label);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->visible());
    f.shell.clear_events();

    ASSERT_TRUE(w->close_by_window_manager());
    EXPECT_EQ(window(r.label), w) << "not destroyed";
    EXPECT_EQ(w->visible(), r.label == "main");
    if (r.tells) EXPECT_EQ(visibility_events().front(), (std::pair<std::string, bool>{r.label, false}));
    else EXPECT_TRUE(visibility_events().empty());
    EXPECT_TRUE(call("dock_reflow")) << "the bar is still there";
  }
}

// The program's own close (a page's window close) is not the window manager's: it goes on.
TEST_F(UserCloseTest, AProgramsOwnCloseOfAPanelIsNotRefused) {
  auto main = place("main", 560, 40, 800, 60);
  convert_to_panel(*f.app, main);
  ASSERT_TRUE(main->close());
  EXPECT_FALSE(window("main"));
}

TEST_F(UserCloseTest, ClosingListenThroughTheWindowManagerTakesItsRailAndTranscriptAlong) {
  place("main", 560, 40, 800, 60);
  ASSERT_TRUE(call("open_listen_window"));
  ASSERT_TRUE(call("open_listen_rail_window"));
  ASSERT_TRUE(call("open_listen_transcript_window"));
  ASSERT_TRUE(window("listen")->close_by_window_manager());
  EXPECT_FALSE(window("listenrail")->visible());
  EXPECT_FALSE(window("listentranscript")->visible());
  // Opened again, it comes back where it was, docked.
  ASSERT_TRUE(call("open_listen_window"));
  EXPECT_TRUE(window("listen")->visible());
  EXPECT_EQ(window("listen")->parent_label(), "main");
}

// The closing help overlay gives back what it put away.
TEST_F(UserCloseTest, TheHelpOverlayClosedByTheWindowManagerRestoresTheToolPanels) {
  place("main", 560, 40, 800, 60);
  ASSERT_TRUE(call("open_listen_window"));
  ASSERT_TRUE(call("open_help_window"));
  ASSERT_FALSE(window("listen")->visible());
  ASSERT_TRUE(window("help")->close_by_window_manager());
  EXPECT_FALSE(window("help")->visible());
  EXPECT_TRUE(window("listen")->visible());
  EXPECT_FALSE((*memory->lock())->captured);
}

// A detached note is an ordinary window: the window manager's close destroys it.
TEST_F(UserCloseTest, ADetachedNoteClosedByTheWindowManagerIsGone) {
  ASSERT_TRUE(call("open_detached_note_window", {{"noteId", "n1"}, {"title", "N"}, {"width", 400}, {"height", 300}}));
  auto note = window("detached-note-n1");
  ASSERT_TRUE(note);
  ASSERT_TRUE(note->close_by_window_manager());
  EXPECT_FALSE(window("detached-note-n1"));
}

// The shell's window events reach the window's own page listeners, in physical pixels.
TEST_F(UserCloseTest, MovesResizesAndFocusChangesAreWindowEventsForTheWindowsPage) {
  auto listen = place("listen", 10, 20, 600, 400, 2);
  f.shell.clear_events();
  ASSERT_TRUE(listen->set_position({30, 40}));
  ASSERT_TRUE(listen->set_size({640, 480}));
  ASSERT_TRUE(listen->set_frame({30, 40}, {640, 480}));  // no change: no event
  listen->fire({shell::WindowEventKind::focused});
  listen->fire({shell::WindowEventKind::unfocused});
  std::vector<std::string> seen;
  for (auto& e : f.shell.events()) {
    EXPECT_EQ(e.target, "listen") << e.event;
    seen.push_back(e.event + " " + e.payload.dump());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{R"(window:moved {"x":30,"y":40})",
                                            R"(window:resized {"width":640,"height":480})",
                                            R"(window:focused {"focused":true})",
                                            R"(window:focused {"focused":false})"}));
}

struct NumberRow {
  std::string command;
  json args;
  std::string error;
};

// Refused before any of them becomes a whole number of pixels, and nothing is built or moved.
TEST_F(UserCloseTest, PlacesSizesAndPointersOutOfRangeAreRefused) {
  place("main", 560, 40, 800, 60);
  place("listen", 660, 110, 600, 400);
  auto note = [](double w, double h) { return json{{"noteId", "n"}, {"title", "t"}, {"width", w}, {"height", h}}; };
  auto frame = [](double from_x, double from_height, double x, double width) {
    return json{{"fromX", from_x}, {"fromY", 0}, {"fromHeight", from_height}, {"x", x}, {"y", 0},
                {"width", width}, {"height", 100}};
  };
  auto pointer = [](double x, double y) { return json{{"window", "listen"}, {"mouseX", x}, {"mouseY", y}}; };
  const std::vector<NumberRow> rows = {
      {"open_detached_note_window", note(1e12, 300), "invalid window size"},
      {"open_detached_note_window", note(400, 1e6), "invalid window size"},
      {"open_detached_note_window", note(0, 300), "invalid window size"},
      {"open_detached_note_window", note(400, -5), "invalid window size"},
      {"set_window_frame_atomic", frame(0, 100, 1e6, 100), "invalid window position"},
      {"set_window_frame_atomic", frame(-1e9, 100, 0, 100), "invalid window position"},
      {"set_window_frame_atomic", frame(0, 0, 0, 100), "invalid window size"},
      {"set_window_frame_atomic", frame(0, 100, 0, 3e9), "invalid window size"},
      {"open_hub_brightness_window", {{"contentCenterY", -2e6}}, "invalid window position"},
      {"dock_drag_start", pointer(1e6, 0), "invalid pointer position"},
      {"dock_drag_move", pointer(0, -1e15), "invalid pointer position"},
      {"hud_drag_start", pointer(5e9, 0), "invalid pointer position"},
      {"hud_drag_move", pointer(0, 1e300), "invalid pointer position"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command + " " + r.args.dump());
    f.shell.clear_trace();
    auto reply = call(r.command, r.args, "listen");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), r.error);
    EXPECT_TRUE(f.shell.trace().empty()) << ::testing::PrintToString(f.shell.trace());
  }
  // Just inside the range they are taken.
  auto inside = call("dock_drag_start", pointer(999999, -999999));
  EXPECT_TRUE(inside) << inside.error();
  EXPECT_TRUE(call("set_window_frame_atomic", frame(0, 400, -999999.5, 0.5), "listen"));
}

}  // namespace
}  // namespace dorv::windows
