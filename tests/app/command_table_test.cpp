#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "host/dispatcher.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

// Every page command the program may answer, with where it runs.
const std::map<std::string, host::Runs>& known_commands() {
  static const std::map<std::string, host::Runs> table = [] {
    std::map<std::string, host::Runs> t;
    auto add = [&](host::Runs runs, const char* names) {
      std::istringstream in(names);
      for (std::string n; in >> n;) t[n] = runs;
    };
    add(host::Runs::sync,
        "get_version get_platform get_app_info open_external get_settings save_settings register_app_shortcut "
        "clear_listen_context get_listen_rail_target_rect dock_reflow close_input_history_window "
        "close_context_history_window close_listen_transcript_window get_notes create_note update_note delete_note "
        "search_notes filter_notes get_automatic_notes get_manual_notes cleanup_old_notes clear_all_notes "
        "get_conversations get_conversation create_conversation add_message rename_conversation delete_conversation "
        "toggle_pin link_conversation_to_note cleanup_old_conversations upload_resume get_resume_status "
        "get_resume_context clear_resume get_context_attachments upload_context_attachment clear_context_attachment "
        "get_auth_state save_token clear_token sign_out sign_in send_audio_chunk pause_realtime_session "
        "resume_realtime_session set_listen_context get_listen_context update_listen_context set_preferred_language "
        "get_recent_transcript has_notch show_notch_notification set_notch_interactive hud_drag_start hud_drag_move "
        "hud_drag_end apply_transparency close_listen_window close_listen_rail_window set_listen_window_visible "
        "close_context_window close_input_window open_input_history_window open_context_history_window "
        "close_panel_window close_notes_window close_hub_brightness_window close_detached_note_window "
        "close_auth_window close_permissions_window show_update_window close_update_window get_permissions_status "
        "request_screen_capture_access get_microphone_status open_settings_pane dock_get_state dock_drag_start "
        "dock_drag_move dock_drag_end");
    add(host::Runs::no_reply, "quit");
    add(host::Runs::async,
        "check_for_update install_update refresh_token validate_token stream_chat stream_claude_chat "
        "stream_vision_chat generate_note_from_transcript capture_screen start_realtime_session stop_realtime_session "
        "open_listen_window open_listen_rail_window set_window_frame_atomic open_listen_transcript_window "
        "open_context_window open_input_window open_panel_window open_notes_window open_notes_rail_window "
        "open_hub_brightness_window open_detached_note_window open_help_window open_auth_window "
        "open_permissions_window open_update_window request_microphone_access");
    return t;
  }();
  return table;
}

TEST(CommandTable, HasOneHundredTenNamesOfWhichTwentySevenAsync) {
  const auto& t = known_commands();
  EXPECT_EQ(t.size(), 110u);
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](auto& e) { return e.second == host::Runs::async; }), 27);
  for (auto& [name, _] : t) {
    EXPECT_GE(name.size(), 4u) << name;
    EXPECT_LE(name.size(), 30u) << name;
    EXPECT_NE(name.size(), 5u) << name;
    EXPECT_NE(name.size(), 6u) << name;
  }
}

TEST(CommandTable, EveryRegisteredCommandIsKnownAndRunsWhereItShould) {
  dorv::testing::FakeApp f;
  f.register_all();
  auto registered = f.dispatcher->table();
  EXPECT_TRUE(registered.contains("get_version"));
  for (auto& [name, runs] : registered) {
    auto it = known_commands().find(name);
    ASSERT_NE(it, known_commands().end()) << "unexpected command " << name;
    EXPECT_EQ(runs, it->second) << name;
  }
}

}  // namespace
}  // namespace dorv::app
