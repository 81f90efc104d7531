/*
 * Sends a transcript to the chat gateway, gathers the streamed answer and stores it as a note. The
 * registered command first has note_arguments read the call's arguments and the store, then awaits
 * generate_note_from_transcript, which builds the request, collects the text deltas through
 * StreamItems and passes the full text to derive_note. The note is created last, so a failed
 * request or a failed read stores nothing.
 */
#include <fmt/format.h>

#include "service/commands.hpp"
#include "host/dispatcher.hpp"
#include "core/utf8.hpp"
#include "net/sse_reader.hpp"
#include "service/chat_stream.hpp"
#include "service/note_generation.hpp"
#include "service/request_frame.hpp"
#include "store/notes.hpp"

namespace dorv::service {

const char* const kNoteSystemPrompt =
    "You are a note-taking assistant. Read the conversation transcript below and respond with ONLY a JSON "
    "object (no other text, no markdown fences) with exactly two fields: \"title\" (a short 3-8 word title, "
    "plain text) and \"content\" (a concise summary as simple HTML using only <p>, <ul> and <li> tags \u2014 no "
    "headings, no markdown). Base the note only on what's actually said in the transcript, don't invent "
    "anything.";

// Any valid JSON takes the first branch, even a bare number: "42" becomes an untitled note with
// the body "<p>42</p>". Text that is not JSON is split into lines: "Plan\nA\nB" gives the title
// "Plan" and the body "<p>A B</p>".
NoteText derive_note(std::string_view answer) {
  const std::string_view trimmed = utf8::trim(answer);
  // With exceptions turned off, a parse failure comes back as a discarded value, which selects the
  // line-based fallback below.
  const json parsed = json::parse(trimmed, nullptr, false);
  if (!parsed.is_discarded()) {
    // These defaults hold for each member that is missing or not a string, so an object without
    // "content" shows its own JSON text as the body.
    NoteText note{kUntitledNote, "<p>" + std::string(trimmed) + "</p>"};
    if (parsed.is_object()) {
      if (auto it = parsed.find("title"); it != parsed.end() && it->is_string()) note.title = it->get<std::string>();
      if (auto it = parsed.find("content"); it != parsed.end() && it->is_string()) note.content = it->get<std::string>();
    }
    return note;
  }
  std::vector<std::string_view> lines;
  std::string_view rest = trimmed;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  // Reached when the answer is empty or blank, since an empty text is not valid JSON either.
  if (lines.empty()) return {kUntitledNote, "<p></p>"};
  NoteText note{std::string(utf8::trim(lines.front())), "<p>"};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (i > 1) note.content += ' ';
    note.content += lines[i];
  }
  note.content += "</p>";
  return note;
}

Task<Result<ordered_json>> generate_note_from_transcript(host::App& app, store::NotesDb& notes,
                                                         NoteGenerationRequest request) {
  const std::string transcript(utf8::trim(request.transcript));
  // Characters are counted after trimming, so surrounding blanks do not help a transcript reach
  // the minimum. The result is a success without a note.
  if (utf8::count_chars(transcript) < kMinTranscriptChars) co_return ordered_json(nullptr);

  ServiceRequest call;
  call.path = "/api/ai/openai/stream";
  // Only the token is moved out; the duration and start time of the request are still read further
  // down.
  call.token = std::move(request.token);
  call.body = json{{"messages", json::array({{{"content", kNoteSystemPrompt}, {"role", "system"}},
                                             {{"content", transcript}, {"role", "user"}}})},
                   {"model", kDefaultChatModel},
                   {"stream", true}};
  CO_TRY(auto response, co_await send_service_request(std::move(call)));
  if (!response.success()) {
    auto body = co_await read_error_body(response);
    co_return fail(fmt::format("Note generation request failed: {} {}", status_text(response.status()),
                               body_excerpt(body)));
  }

  // The deltas are joined first because derive_note can tell JSON from plain text only on the
  // complete answer.
  std::string answer;
  StreamItems items{StreamKind::openai, std::nullopt};
  auto append = [&answer](const std::string& delta) { answer += delta; };
  // The callbacks refer to locals of this coroutine, which stay alive in its frame while the read
  // is awaited.
  auto on_item = [&](const json& item) { items.apply(item, append); };
  CO_CHECK(co_await read_sse_items(response, on_item));

  NoteText text = derive_note(answer);
  store::NewNote values;
  values.title = std::move(text.title);
  values.content = std::move(text.content);
  values.note_type = "automatic";
  values.status = "ready";
  // This is the trimmed text, the same that was sent to the model.
  values.transcript = transcript;
  values.duration = request.duration_sec;
  values.created_at = request.session_started_at;
  CO_CHECK(store::create_note(app, notes, std::move(values)));
  co_return ordered_json(nullptr);
}

namespace {

struct NoteArguments {
  NoteGenerationRequest request;
  std::shared_ptr<store::NotesDb> notes;
};

Result<NoteArguments> note_arguments(host::Call& c) {
  NoteArguments a;
  a.request.transcript = TRY(c.arg<std::string>("transcript"));
  a.request.token = TRY(c.arg<std::string>("token"));
  a.request.duration_sec = TRY(c.opt<std::int64_t>("durationSec"));
  a.request.session_started_at = TRY(c.opt<std::int64_t>("sessionStartedAt"));
  a.notes = TRY(c.state<store::NotesDb>("notesState"));
  return a;
}

}  // namespace

void register_note_generation_commands(host::Dispatcher& d) {
  // A coroutine of its own, so that the store it was handed stays held until the note is stored.
  d.add_async("generate_note_from_transcript", note_arguments,
              [](host::Call& c, NoteArguments args) -> Task<Result<ordered_json>> {
                // The lambda captures nothing and takes its arguments by value, so they live in
                // the coroutine frame. Moving the request out leaves args.notes in place, and the
                // reference made from it stays valid until the inner task ends.
                co_return co_await generate_note_from_transcript(c.app(), *args.notes, std::move(args.request));
              });
}

}  // namespace dorv::service
