#pragma once
// The system-audio helper seen from the program: starting it, the reader of its standard output
// (audio forwarded as append messages), the watch on the end of that output, and the logger of its
// standard error. The session decides through the hooks; stopping is ChildProcess::kill.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "live/mic_capture.hpp"

namespace dorv::live {

inline constexpr const char* kSystemAudioNoSignalEvent = "realtime:system-audio-no-signal";
inline constexpr const char* kSystemAudioDiedEvent = "realtime:system-audio-capture-died";
inline constexpr std::size_t kHelperReadBytes = 8192;
inline constexpr std::size_t kHelperErrorReadBytes = 4096;

struct SystemAudioHooks {
  std::function<AudioGate()> admit_chunk;
  std::function<void(double level)> emit_level;  // the microphone's level event
  std::function<void()> emit_no_signal;
  std::function<SessionAtEnd()> session_at_end;
  std::function<void()> emit_capture_died;
  // After the reader's last log line (tests wait on it).
  std::function<void()> finished;
};

struct SystemAudioTimings {
  std::chrono::milliseconds no_signal_limit{5000};
};

// Starts the helper with "--sample-rate 24000", its output and error piped. The error is "Échec du
// lancement d'audiotee ({path}): {os error}"; the pipes always exist once it has started.
Result<std::unique_ptr<ChildProcess>> start_audio_helper(const std::filesystem::path& program);

Task<void> system_audio_reader_task(UniqueFd stdout_pipe, SystemAudioHooks hooks, SystemAudioTimings timings = {});
// The output has ended: an active session ends.
void system_audio_exit_watch(const SystemAudioHooks& hooks);
Task<void> system_audio_stderr_task(UniqueFd stderr_pipe);

// One read of standard error as its log lines.
std::vector<std::string> helper_error_lines(std::string_view bytes);

}  // namespace dorv::live
