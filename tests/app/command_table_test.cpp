/*
 * Pins the set of page commands and where each one runs. One hand-written table maps every command
 * name to its run mode, and a second list splits the names by registering group. The tests compare
 * both with what the dispatcher holds after registration, group by group and then for the whole
 * program, in both directions. A new command therefore needs an entry in the table and in its
 * group's list, and a new group needs its own row.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "app/command_groups.hpp"
#include "app/live_commands.hpp"
#include "host/dispatcher.hpp"
#include "service/commands.hpp"
#include "store/commands.hpp"
#include "windows/commands.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

// Every page command the program may answer, with where it runs.
const std::map<std::string, host::Runs>& known_commands() {
  // Built on the first call and shared by the tests afterwards; the const reference keeps one test
  // from changing it for another.
  static const std::map<std::string, host::Runs> table = [] {
    std::map<std::string, host::Runs> t;
    // Splits a list at white space. The literals below are joined by the compiler with nothing
    // between them, so each one that is followed by another must end in a space: without it
    // "register_app_shortcut" and "clear_listen_context" would become a single unknown name.
    auto add = [&](host::Runs runs, const char* names) {
      std::istringstream in(names);
      // Assignment overwrites, so a name given twice keeps the mode of the last call and still
      // counts as one entry.
      for (std::string n; in >> n;) t[n] = runs;
    };
    // upload_resume and upload_context_attachment appear here and again in the async list. They
    // end up async only because that call comes later; swapping the calls would make the table
    // expect them to be sync.
    add(host::Runs::sync,
        "get_version get_platform get_app_info open_external get_settings save_settings register_app_shortcut "
        "clear_listen_context get_listen_rail_target_rect dock_reflow close_input_history_window "
        "close_context_history_window close_listen_transcript_window get_notes get_note create_note update_note delete_note "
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
    // Kept apart because a successful quit ends the process, which leaves nobody to answer.
    add(host::Runs::no_reply, "quit");
    // The uploads read and extract documents of up to 100 MB: off the main thread.
    add(host::Runs::async,
        "upload_resume upload_context_attachment check_for_update install_update refresh_token validate_token stream_chat stream_claude_chat "
        "stream_vision_chat generate_note_from_transcript capture_screen start_realtime_session stop_realtime_session "
        "open_listen_window open_listen_rail_window set_window_frame_atomic open_listen_transcript_window "
        "open_context_window open_input_window open_panel_window open_notes_window open_notes_rail_window "
        "open_hub_brightness_window open_detached_note_window open_help_window open_auth_window "
        "open_permissions_window open_update_window request_microphone_access");
    return t;
  }();
  return table;
}

// Returns a set, so the order of names in a list is free and a repeated name makes no difference
// to the comparison.
std::set<std::string> names(const char* list) {
  std::set<std::string> out;
  std::istringstream in(list);
  for (std::string n; in >> n;) out.insert(n);
  return out;
}

// Each group registers every command of its own and nothing else.
TEST(CommandTable, EachGroupRegistersExactlyItsCommands) {
  struct Group {
    const char* name;
    // A plain function pointer: a group must be registrable from the dispatcher alone, with no
    // further arguments.
    void (*register_group)(host::Dispatcher&);
    std::set<std::string> commands;
  };
  // The first text of each row is used only to label a failure; the comparison rests on the
  // function and its names.
  const std::vector<Group> groups = {
      {"app info", register_app_info_commands, names("get_version get_platform get_app_info open_external quit")},
      {"settings", register_settings_commands, names("get_settings save_settings")},
      {"shortcuts", register_shortcut_commands, names("register_app_shortcut")},
      {"update", register_update_commands, names("check_for_update install_update")},
      {"notes", store::register_notes_commands,
       names("get_notes get_note create_note update_note delete_note search_notes filter_notes get_automatic_notes "
             "get_manual_notes cleanup_old_notes clear_all_notes")},
      {"conversations", store::register_conversation_commands,
       names("get_conversations get_conversation create_conversation add_message rename_conversation "
             "delete_conversation toggle_pin link_conversation_to_note cleanup_old_conversations")},
      {"resume", store::register_resume_commands,
       names("upload_resume get_resume_status get_resume_context clear_resume get_context_attachments "
             "upload_context_attachment clear_context_attachment")},
      {"sign-out", register_sign_out_command, names("sign_out")},
      {"auth", service::register_auth_commands, names("get_auth_state save_token clear_token")},
      {"sign-in", service::register_signin_commands, names("sign_in refresh_token validate_token")},
      {"chat", service::register_chat_commands, names("stream_chat stream_claude_chat")},
      {"vision", service::register_vision_commands, names("stream_vision_chat")},
      {"note generation", service::register_note_generation_commands, names("generate_note_from_transcript")},
      {"capture", service::register_capture_commands, names("capture_screen")},
      {"dock", windows::register_dock_commands,
       names("open_listen_window open_input_window open_context_window close_listen_window close_input_window "
             "close_context_window dock_get_state dock_drag_start dock_drag_move dock_drag_end dock_reflow")},
      {"overlays", windows::register_overlay_commands,
       names("open_panel_window open_notes_window open_help_window close_panel_window close_notes_window")},
      {"satellites", windows::register_satellite_commands,
       names("open_listen_rail_window close_listen_rail_window open_listen_transcript_window open_notes_rail_window "
             "open_hub_brightness_window close_hub_brightness_window open_input_history_window "
             "open_context_history_window open_detached_note_window close_detached_note_window "
             "set_window_frame_atomic set_listen_window_visible get_listen_rail_target_rect "
             "close_input_history_window close_context_history_window close_listen_transcript_window")},
      {"notch", windows::register_notch_commands,
       names("has_notch show_notch_notification set_notch_interactive hud_drag_start hud_drag_move hud_drag_end "
             "apply_transparency")},
      {"dialogs", windows::register_dialog_commands,
       names("open_auth_window open_permissions_window open_update_window show_update_window close_auth_window "
             "close_permissions_window close_update_window")},
      {"permissions", windows::register_permission_commands,
       names("get_permissions_status request_screen_capture_access get_microphone_status request_microphone_access "
             "open_settings_pane")},
      {"live", register_live_commands,
       names("start_realtime_session stop_realtime_session pause_realtime_session resume_realtime_session "
             "send_audio_chunk get_recent_transcript set_listen_context get_listen_context update_listen_context "
             "set_preferred_language clear_listen_context")},
  };
  // Gathered from the expected lists, not from what was registered, so the final check does not
  // depend on the groups having registered correctly.
  std::set<std::string> every;
  for (const auto& g : groups) {
    // A new application for each group keeps the commands of earlier groups out of this group's
    // table.
    dorv::testing::FakeApp f;
    g.register_group(*f.dispatcher);
    std::set<std::string> registered;
    for (auto& [name, runs] : f.dispatcher->table()) registered.insert(name);
    // Equality of sets catches both a command the group forgot and one it should not have. The
    // test carries on after a failure, so one run reports every group that differs.
    EXPECT_EQ(registered, g.commands) << g.name;
    every.insert(g.commands.begin(), g.commands.end());
  }
  // Together the groups are everything the program registers.
  dorv::testing::FakeApp f;
  f.register_all();
  std::set<std::string> all;
  for (auto& [name, runs] : f.dispatcher->table()) all.insert(name);
  // Fails when the full registration leaves out one of the groups above, and also when it brings
  // in a command that none of them lists.
  EXPECT_EQ(all, every);
}

// Goes from the registered commands to the table, so it finds unknown names and wrong run modes
// but not absent commands; the next test goes the other way.
TEST(CommandTable, EveryRegisteredCommandIsKnownAndRunsWhereItShould) {
  dorv::testing::FakeApp f;
  f.register_all();
  auto registered = f.dispatcher->table();
  // An empty registration would let the loop below pass without checking anything.
  EXPECT_TRUE(registered.contains("get_version"));
  for (auto& [name, runs] : registered) {
    auto it = known_commands().find(name);
    // Must be an assertion that ends the test: the next line reads through the iterator, which is
    // not valid to dereference at the end of the map.
    ASSERT_NE(it, known_commands().end()) << "unexpected command " << name;
    EXPECT_EQ(runs, it->second) << name;
  }
}

// The whole table: every one of the 110 page commands, each where it runs.
TEST(CommandTable, TheProgramRegistersEveryPageCommand) {
  // Guards the hand-written table itself. Two names fused by a lost space, or a line dropped by
  // mistake, change the count and stop the test before anything is compared with it.
  ASSERT_EQ(known_commands().size(), 111u);
  dorv::testing::FakeApp f;
  f.register_all();
  auto registered = f.dispatcher->table();
  // Collects every absent name, each with a leading space, so that a single failure shows the full
  // list instead of just the first one.
  std::string missing;
  for (auto& [name, runs] : known_commands()) {
    auto it = registered.find(name);
    if (it == registered.end())
      missing += " " + name;
    else
      EXPECT_EQ(it->second, runs) << name;
  }
  EXPECT_EQ(missing, "") << "not registered";
  // Nothing beyond the list (the other test names any unexpected one).
  EXPECT_EQ(registered.size(), known_commands().size());
}

}  // namespace
}  // namespace dorv::app
