#pragma once
// The small companion panels that live beside a bigger window and follow it (listen rail and
// transcript, notes rail, opacity slider, the two history windows), the detached note windows,
// and the listen rail's own geometry commands. Positions and sizes are logical points.
#include <memory>
#include <optional>
#include <string>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "shell/shell.hpp"

namespace dorv::windows {

// The position rules; each is nothing when its window is missing or one of its getters fails.
// Logical means the window's outer position and outer size over its scale factor.
std::optional<shell::LogicalPosition> window_logical_position(host::App& app, const std::string& label);
std::optional<double> window_logical_height(host::App& app, const std::string& label);
// 10 left of "listen" and centred on its height, for a rail 48 × 230.
std::optional<shell::LogicalPosition> listen_rail_rect(host::App& app);
// 10 right of "listen", top-aligned.
std::optional<shell::LogicalPosition> listen_transcript_position(host::App& app);
// A window of that width 10 left of the labelled window, top-aligned.
std::optional<shell::LogicalPosition> left_of_window(host::App& app, const std::string& label, double width);
// 4 right of "main", centred on the bar's content at `content_center_y` from its top.
std::optional<shell::LogicalPosition> hub_brightness_position(host::App& app, double content_center_y);
// 10 left of "notes" for a rail of its own current inner width (56 when unknown).
std::optional<shell::LogicalPosition> notes_rail_position(host::App& app);

// On the asynchronous run time: they build and post; the panel work runs on the main thread later.
Task<Status> open_listen_rail_window(host::App& app);
Task<Status> open_listen_transcript_window(host::App& app);
Task<Status> open_notes_rail_window(host::App& app);
Task<Status> open_hub_brightness_window(host::App& app, double content_center_y);

// Main thread; a new history window is finished before they return.
Status open_input_history_window(host::App& app);
Status open_context_history_window(host::App& app);
// The owner's resize handler of a history window: the history keeps the owner's height, 1 to 500.
void follow_owner_window(host::App& app, const shell::WindowPtr& owner, const std::string& owner_label,
                         const std::string& history_label);

// Plain hides; no event.
void close_listen_rail_window(host::App& app);
void close_listen_transcript_window(host::App& app);
void close_hub_brightness_window(host::App& app);
void close_input_history_window(host::App& app);
void close_context_history_window(host::App& app);

Task<Status> open_detached_note_window(host::App& app, const std::string& note_id, const std::string& title,
                                       double width, double height);
// Closed for good; a missing window is no error.
void close_detached_note_window(host::App& app, const std::string& note_id);

// The frame the listen rail should take for a content kind ("compact", "transcript", "context",
// "history", "translate"); null while "listen" or one of its getters is missing.
ordered_json get_listen_rail_target_rect(host::App& app, const std::string& content);

struct FrameChange {
  double from_x = 0, from_y = 0, from_height = 0;  // the frame the page sent last
  double x = 0, y = 0, width = 0, height = 0;   // the new one
};
// The change applied to the window's current frame in one move and resize, top-left origin:
// the page's own movement, with the top edge kept where a height change alone would leave it.
shell::LogicalPosition atomic_frame_origin(shell::LogicalPosition current, double current_height,
                                           const FrameChange& change);
// Waits for the main thread without a time limit.
Task<Status> set_window_frame_atomic(host::App& app, const std::string& label, const FrameChange& change);

// Shows "listen" with its rail attached, or hides it and leaves the rail on screen on its own.
Status set_listen_window_visible(host::App& app, bool visible);

}  // namespace dorv::windows
