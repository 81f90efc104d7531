#pragma once
// What the live session needs from the rest of the program, as one interface: page events, tasks,
// the web service's realtime paths, the résumé text, the audio sources and question detection.
// The program's implementation is live_program.hpp's; tests give their own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace dorv::live {

struct RealtimeState;

// Where the realtime service is and how long a silent link is trusted.
struct RealtimeEndpoint {
  std::string origin;  // "wss://host[:port]"; plain ws only to a loopback host
  std::optional<std::string> extra_root_certificates;  // PEM, for a service with a private authority
  std::chrono::milliseconds close_wait{5000};     // after our close frame, for the server's answer
  std::chrono::milliseconds idle_limit{60000};    // no frame at all (pings go out at half of it)
  std::chrono::milliseconds usage_report_limit{10000};  // the report that stop awaits
};

inline constexpr const char* kRealtimeOrigin = "wss://api.openai.com";
inline constexpr const char* kRealtimeUrlVariable = "DORV_REALTIME_URL_DEV";
inline constexpr const char* kRealtimeModel = "gpt-realtime-mini";

// The endpoint's origin: DORV_REALTIME_URL_DEV when set and not empty (read on every call),
// else the built-in one; one trailing slash is dropped.
std::string realtime_origin();

// A service answer with its body read as far as it could be.
struct ServiceAnswer {
  unsigned status = 0;
  std::string status_text;   // "401 Unauthorized", "299 <unknown status code>"
  Result<std::string> body;  // the read's error text when the body could not be read
};

// What a session's audio source is started with.
struct AudioStart {
  RealtimeState& state;
  std::uint64_t session_id;
};

// The audio sources. Each returns its failure text; the opening logs it and maps it to the code
// the pages match.
class LiveAudio {
 public:
  virtual ~LiveAudio() = default;
  virtual Status start_system_audio(const AudioStart& start) = 0;
  virtual Status start_microphone(const AudioStart& start) = 0;
};

// Looks at each cleaned final transcript of a session; runs as its own task.
class QuestionDetector {
 public:
  virtual ~QuestionDetector() = default;
  virtual void on_final_transcript(RealtimeState& state, std::uint64_t session_id, std::string text) = 0;
};

class LiveHost {
 public:
  virtual ~LiveHost() = default;
  // To every window; a failure is ignored.
  virtual void emit(std::string_view event, const ordered_json& payload) = 0;
  virtual void spawn(Task<void> task) = 0;
  virtual asio::any_io_executor executor() = 0;
  // Runs a job that may block (the audio system's queries) off the asynchronous run time.
  virtual Task<Status> run_blocking(std::function<Status()> job) = 0;

  // POST of the mint body to the service's realtime-session path with the token.
  virtual Task<Result<ServiceAnswer>> mint_realtime_session(std::string token, json body) = 0;
  // The usage report, its outcome returned (stop) ...
  virtual Task<Status> report_realtime_usage(std::string token, std::string reservation_id, std::uint64_t total) = 0;
  // ... and the same as a background task that logs its outcome (after a response).
  virtual void spawn_usage_report(std::string token, std::string reservation_id, std::uint64_t total) = 0;
  // The résumé and context documents, or nothing.
  virtual std::optional<std::string> load_resume_context() = 0;

  virtual RealtimeEndpoint endpoint() = 0;
  virtual LiveAudio& audio() = 0;
  virtual QuestionDetector& detector() = 0;
};

}  // namespace dorv::live
