/*
 * Launches the audio helper and turns its standard output into audio frames for the session. The
 * reader task asks the hooks about each chunk, and their answer decides whether it is forwarded,
 * skipped or ends the loop. A timer beside the first read warns when no audio comes. When the
 * output ends, the exit watch closes a session that is still active, while a second task logs the
 * helper's standard error.
 */
#include "live/system_audio.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "live/mic_capture.hpp"

namespace dorv::live {

namespace {
constexpr const char* kTarget = "app_lib::realtime";
}

Result<std::unique_ptr<ChildProcess>> start_audio_helper(const std::filesystem::path& program) {
  auto child = ChildProcess::spawn(program.string(), {"--sample-rate", "24000"});
  if (!child) return fail("Échec du lancement d'audiotee (" + program.string() + "): " + child.error());
  return child;
}

// A session that is already over returns without an event, so an intended stop does not look like
// a failed capture.
void system_audio_exit_watch(const AudioSourceHooks& hooks) {
  SessionAtEnd at = hooks.session_at_end ? hooks.session_at_end() : SessionAtEnd{};
  if (!at.active) return;
  log::warn(kTarget, "audiotee: capture système terminée de façon inattendue pendant une session active");
  if (hooks.emit_capture_ended) hooks.emit_capture_ended();
  if (at.queue_close) at.queue_close();
}

Task<void> system_audio_reader_task(UniqueFd stdout_pipe, AudioSourceHooks hooks, SystemAudioTimings timings) {
  auto executor = co_await asio::this_coro::executor;
  // release() hands the descriptor to the stream, which closes it from now on.
  asio::posix::stream_descriptor pipe(executor, stdout_pipe.release());
  std::vector<std::uint8_t> buffer(kHelperReadBytes);

  // The warning comes only when the first read has not completed by the limit; the read goes on.
  enum : int { waiting, arrived, warned };
  // The timer and the first read both try to move this from waiting, and only one can succeed, so
  // a late timer cannot warn after audio has arrived. It is shared because the timer's handler may
  // run after this task has ended.
  auto first = std::make_shared<std::atomic<int>>(waiting);
  auto timer = std::make_shared<asio::steady_timer>(executor, timings.no_signal_limit);
  timer->async_wait([first, timer, emit = hooks.emit_no_signal](boost::system::error_code ec) {
    int expected = waiting;
    if (ec || !first->compare_exchange_strong(expected, warned)) return;
    log::warn(kTarget,
              "audiotee: aucun audio reçu après 5s — capture système probablement bloquée (permission "
              "\"Screen & System Audio Recording\" refusée ?)");
    if (emit) emit();
  });

  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    int expected = waiting;
    // Succeeds at most once, on the first read to complete. End of output counts too: a helper
    // that exits after 2 s triggers the exit watch but not the silence warning.
    if (first->compare_exchange_strong(expected, arrived)) timer->cancel();
    if (ec || n == 0) {
      system_audio_exit_watch(hooks);
      break;
    }
    AudioGate gate = hooks.admit_chunk ? hooks.admit_chunk() : AudioGate{};
    if (gate.kind == AudioGate::Kind::broken) break;
    if (gate.kind == AudioGate::Kind::inactive) {
      log::warn(kTarget, "audiotee: chunk ignoré, session is_active=false");
      break;
    }
    // The chunk is dropped but reading goes on, so the helper does not block on a full pipe during
    // a pause.
    if (gate.kind == AudioGate::Kind::paused) continue;
    if (gate.kind == AudioGate::Kind::no_sender) {
      log::warn(kTarget, "audiotee: chunk ignoré, pas de ws_sender");
      continue;
    }
    std::span<const std::uint8_t> bytes(buffer.data(), n);
    // A 16-bit sample takes two bytes, so a one-byte read has no level to show.
    if (n >= 2 && hooks.emit_level) hooks.emit_level(pcm_bytes_level(bytes));
    if (!gate.send || !gate.send(audio_append_frame(bytes))) {
      log::warn(kTarget, "audiotee: échec d'envoi sur le WebSocket");
      break;
    }
  }
  log::info(kTarget, "audiotee: boucle de lecture stdout terminée");
  pipe.close();
  // Reached from every break above, after the pipe has been closed.
  if (hooks.finished) hooks.finished();
}

// "a\r\nb" gives "a" and "b". A closing newline adds no empty line, but an empty line between two
// others is kept. A last piece without a newline keeps its "\r".
std::vector<std::string> helper_error_lines(std::string_view bytes) {
  std::string text = utf8::to_valid_lossy(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Reading until the end also keeps the helper from blocking on a full error pipe.
Task<void> system_audio_stderr_task(UniqueFd stderr_pipe) {
  asio::posix::stream_descriptor pipe(co_await asio::this_coro::executor, stderr_pipe.release());
  std::vector<char> buffer(kHelperErrorReadBytes);
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (ec || n == 0) break;
    for (const auto& line : helper_error_lines(std::string_view(buffer.data(), n)))
      log::info(kTarget, "[audiotee] {}", line);
  }
}

}  // namespace dorv::live
