#pragma once
// The live session's page commands and what the program lends them.
#include <filesystem>
#include <memory>
#include <optional>

#include "live/live_host.hpp"

namespace dorv::host {
class App;
class Dispatcher;
}  // namespace dorv::host

namespace dorv::app {

// What a run may replace: the audio sources, question detection and the endpoint's limits. Put
// into the application's services before the commands are registered; missing parts get defaults.
struct LiveServices {
  std::shared_ptr<live::LiveAudio> audio;
  std::shared_ptr<live::QuestionDetector> detector;
  // When set, replaces the limits and trusted roots (the origin is still read at each opening).
  std::optional<live::RealtimeEndpoint> endpoint;
  // When set, the system-audio helper started instead of the one beside the program.
  std::optional<std::filesystem::path> audio_helper;
};

// The program's host for one application.
std::shared_ptr<live::LiveHost> make_app_live_host(host::App& app);

// start/stop/pause/resume_realtime_session, send_audio_chunk, get_recent_transcript and the
// listen-context commands.
void register_live_commands(host::Dispatcher& d);

}  // namespace dorv::app
