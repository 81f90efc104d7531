#pragma once
// The system-audio helper seen from the program: starting it, the reader of its standard output
// (audio forwarded as append messages), the watch on the end of that output, and the logger of its
// standard error. The session decides through the audio-source hooks; stopping is ChildProcess::kill.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "live/audio_source.hpp"

namespace dorv::live {

inline constexpr const char* kSystemAudioNoSignalEvent = "realtime:system-audio-no-signal";
inline constexpr const char* kSystemAudioDiedEvent = "realtime:system-audio-capture-died";
inline constexpr std::size_t kHelperReadBytes = 8192;
inline constexpr std::size_t kHelperErrorReadBytes = 4096;

struct SystemAudioTimings {
  std::chrono::milliseconds no_signal_limit{5000};
};

// Starts the helper with "--sample-rate 24000", its output and error piped. The error is "Échec du
// lancement d'audiotee ({path}): {os error}"; the pipes always exist once it has started.
Result<std::unique_ptr<ChildProcess>> start_audio_helper(const std::filesystem::path& program);

Task<void> system_audio_reader_task(UniqueFd stdout_pipe, AudioSourceHooks hooks, SystemAudioTimings timings = {});
// The output has ended: an active session ends.
void system_audio_exit_watch(const AudioSourceHooks& hooks);
Task<void> system_audio_stderr_task(UniqueFd stderr_pipe);

// One read of standard error as its log lines.
std::vector<std::string> helper_error_lines(std::string_view bytes);

}  // namespace dorv::live
