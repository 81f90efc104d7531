#pragma once
// The program's LiveHost. The session's own parts (its audio sources, question detection, the
// blocking pool, the endpoint) are written here; what only the program above the live layer has
// is handed in once as one interface, LiveProgram.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "live/live_host.hpp"

namespace dorv::platform {
class AudioInput;
}  // namespace dorv::platform

namespace dorv::live {

// What the live session needs from the program: the page events, the web service, the résumé
// and the microphone.
class LiveProgram {
 public:
  virtual ~LiveProgram() = default;
  // To every window; a failure is ignored.
  virtual void emit(std::string_view event, const ordered_json& payload) = 0;
  // POST of the mint body to the service's realtime-session path with the token.
  virtual Task<Result<ServiceAnswer>> mint_realtime_session(std::string token, json body) = 0;
  // The usage report, its outcome returned ...
  virtual Task<Status> report_realtime_usage(std::string token, std::string reservation_id, std::uint64_t total) = 0;
  // ... and the same as a background task that logs its outcome.
  virtual void spawn_usage_report(std::string token, std::string reservation_id, std::uint64_t total) = 0;
  // The résumé and context documents, or nothing.
  virtual std::optional<std::string> load_resume_context() = 0;
  // The web service's base URL (question classification), read at each use.
  virtual std::string service_base_url() = 0;
  // The microphone layer, read at each start; null when there is none.
  virtual std::shared_ptr<platform::AudioInput> audio_input() = 0;
};

// What a run may replace; missing parts get the program's own.
struct LiveOverrides {
  std::shared_ptr<LiveAudio> audio;
  std::shared_ptr<QuestionDetector> detector;
  // When set, replaces the limits and trusted roots (the origin is still read at each opening).
  std::optional<RealtimeEndpoint> endpoint;
  // When set, the system-audio helper started instead of the one beside the program.
  std::optional<std::filesystem::path> audio_helper;
};

std::shared_ptr<LiveHost> make_program_live_host(Runtime& runtime, std::shared_ptr<LiveProgram> program,
                                                 LiveOverrides overrides = {});

}  // namespace dorv::live
