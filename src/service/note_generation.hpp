#pragma once
// Turning the transcript of a finished live session into a stored automatic note.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "store/databases.hpp"

namespace dorv::service {

inline constexpr std::size_t kMinTranscriptChars = 40;
inline constexpr const char* kUntitledNote = "Untitled note";
extern const char* const kNoteSystemPrompt;

struct NoteText {
  std::string title;
  std::string content;
  bool operator==(const NoteText&) const = default;
};

// The title and HTML body of the model's answer: its JSON members when it is such an object,
// else the first line as the title and the other lines as one paragraph.
NoteText derive_note(std::string_view answer);

struct NoteGenerationRequest {
  std::string transcript;
  std::string token;
  std::optional<std::int64_t> duration_sec;
  std::optional<std::int64_t> session_started_at;
};

// Null when the note was stored or the transcript was too short to send.
Task<Result<ordered_json>> generate_note_from_transcript(host::App& app, store::NotesDb& notes,
                                                         NoteGenerationRequest request);

}  // namespace dorv::service
