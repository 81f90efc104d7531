#pragma once
// The realtime session's vocabulary: the client messages, the text cleaning of final transcripts,
// and the handling of every server event the session acts on.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "live/live_host.hpp"
#include "live/realtime_state.hpp"
#include "live/text_rules.hpp"

namespace dorv::live {

json build_session_update(const std::string& language, const std::string& instructions);
// The session.update every sender queues, serialised. The listen context's language is the answers'
// translation target, not the language of the audio, so the transcription gets no language hint.
std::string session_update_text(const std::string& instructions);
std::string input_audio_append(std::string_view audio_base64);
std::string response_create(std::uint32_t max_output_tokens);
inline constexpr const char* kResponseCancel = R"({"type":"response.cancel"})";
inline constexpr const char* kInputAudioClear = R"({"type":"input_audio_buffer.clear"})";

std::uint64_t now_unix_ms();
std::optional<std::uint64_t> elapsed_ms(const std::optional<MonoTime>& since);

std::string remove_doubled_transcript(std::string_view text);

ordered_json debug_metrics(const RealtimeSession& s);

// One session as its reader sees it.
struct ReaderSession {
  LiveHost& host;
  RealtimeState& state;
  std::uint64_t session_id;
};

// One text frame from the server. Anything it does not know is ignored. After a stop only the
// transcript events still reach the pages (they end the note), until the socket ends.
void handle_server_text(ReaderSession& session, std::string_view frame);
// The socket has ended: the session is over unless a newer one has taken the record.
void end_realtime_session(ReaderSession& session);

}  // namespace dorv::live
