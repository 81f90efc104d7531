#pragma once
// The live session's page commands, and the program's part of its host: the service client, the
// résumé, the shell's events and the microphone, lent to live/ as one LiveProgram.
#include <memory>

#include "live/live_host.hpp"

namespace dorv::host {
class App;
class Dispatcher;
}  // namespace dorv::host

namespace dorv::app {

// The program's host for one application, with the live::LiveOverrides found in the
// application's service registry (put there before the first command; missing parts get defaults).
std::shared_ptr<live::LiveHost> make_app_live_host(host::App& app);

// start/stop/pause/resume_realtime_session, send_audio_chunk, get_recent_transcript and the
// listen-context commands.
void register_live_commands(host::Dispatcher& d);

}  // namespace dorv::app
