#pragma once
// The live session's commands and its opening, written against the record, the context store
// and the host interface so that they run the same in the program and in tests.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "live/listen_context.hpp"
#include "live/live_host.hpp"
#include "live/realtime_state.hpp"

namespace dorv::live {

Status send_audio_chunk(RealtimeState& state, const std::string& audio_base64);
// The audio sources' path: drops the chunk while paused, inactive or when the session is not
// theirs; false when it was not queued.
bool queue_audio_chunk(RealtimeState& state, std::uint64_t session_id, std::string_view audio_base64);
Status pause_realtime_session(LiveHost& host, RealtimeState& state);
Status resume_realtime_session(RealtimeState& state);
Result<ordered_json> get_recent_transcript(RealtimeState& state);
Task<Status> stop_realtime_session(LiveHost& host, RealtimeState& state);

// The answer of an opening that a stop overtook.
inline constexpr const char* kStoppedWhileOpening = "Session stopped while opening";

Task<Status> open_realtime_session(LiveHost& host, RealtimeState& state, ListenContextStore& store, std::string token,
                                   std::optional<ListenContext> context, std::optional<std::string> audio_source);

// The listen-context commands.
Status set_listen_context(ListenContextStore& store, const ListenContext& context);
Result<ordered_json> get_listen_context(ListenContextStore& store);
Status apply_listen_context(LiveHost& host, RealtimeState& state, ListenContextStore& store,
                            const ListenContext& context, bool replace = false);
Status set_preferred_language(LiveHost& host, RealtimeState& state, ListenContextStore& store,
                              const std::string& language);

}  // namespace dorv::live
