#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "service/commands.hpp"
#include "core/clock.hpp"
#include "peers/web_service.hpp"
#include "service/test_env.hpp"
#include "service/note_generation.hpp"
#include "service/request_frame.hpp"
#include "store/notes.hpp"
#include "support/test_support.hpp"

namespace dorv::service {
namespace {

using dorv::testing::Reply;
using dorv::testing::WebServiceStandIn;
const std::string kGood = WebServiceStandIn::kGoodToken;
// Milliseconds since the epoch. The fixture freezes the clock here so that time stamps can be
// compared exactly.
constexpr std::int64_t kNow = 1'760'000'000'000;

// The note-taking instruction, word for word.
const std::string kPrompt =
    "You are a note-taking assistant. Read the conversation transcript below and respond with ONLY a JSON object "
    "(no other text, no markdown fences) with exactly two fields: \"title\" (a short 3-8 word title, plain text) "
    "and \"content\" (a concise summary as simple HTML using only <p>, <ul> and <li> tags \xE2\x80\x94 no headings, "
    "no markdown). Base the note only on what's actually said in the transcript, don't invent anything.";

// A transcript of two speakers, long enough to be sent.
const std::string kTranscript = "USER: Shall we move the launch to May?\nREMOTE: Yes, May works for everyone.";

// An answer streamed in pieces of `size` characters.
Reply streamed(const std::string& answer, std::size_t size) {
  // Each slice becomes one delta, and openai_chat adds the end mark as a piece of its own after
  // them, which some tests take off again with pop_back. The size must be above zero or the loop
  // would not advance.
  std::vector<std::string> deltas;
  for (std::size_t i = 0; i < answer.size(); i += size) deltas.push_back(answer.substr(i, size));
  return Reply::openai_chat(deltas, std::nullopt);
}

class NoteGeneration : public ::testing::Test {
 protected:
  // The test and the app share one NotesDb through the shared pointer, which lets a test break the
  // lock that the command will meet.
  void SetUp() override {
    clock::set_source([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)); });
    notes = std::make_shared<store::NotesDb>(store::open_notes_db(f.app->paths().data_dir).value());
    f.app->state().manage(notes);
    register_note_generation_commands(*f.dispatcher);
  }
  // Tasks still running may read the clock, so they are waited for before the frozen source is
  // removed. The source is not part of the fixture and would otherwise carry over into later
  // tests.
  void TearDown() override {
    f.runtime.wait_idle();
    clock::set_source({});
  }

  // Takes its arguments by value because it adds the good token when a test gives none. A command
  // that succeeds returns JSON null, so callers look for the note in stored() or in the events.
  Result<ordered_json> generate(json args) {
    if (!args.contains("token")) args["token"] = kGood;
    auto reply = f.call("generate_note_from_transcript", args);
    EXPECT_TRUE(reply.answered);
    return reply.result;
  }
  // What notes.db holds, read through a connection of its own: the records as the pages see them.
  ordered_json stored() {
    // If opening or reading fails, the test is marked as failed and an empty array comes back, so
    // the caller's size check can still run.
    auto db = store::open_notes_db(f.app->paths().data_dir);
    EXPECT_TRUE(db) << db.error();
    if (!db) return ordered_json::array();
    auto all = store::notes::all_text(*db);
    EXPECT_TRUE(all) << all.error();
    return all ? ordered_json::parse(*all) : ordered_json::array();
  }

  dorv::testing::FakeApp f;
  WebServiceStandIn server;
  // Declared after server because it needs its address. Members are destroyed in reverse, so the
  // variable is restored before the server goes away.
  dorv::testing::EnvGuard base{kBaseUrlVariable, server.base_url()};
  std::shared_ptr<store::NotesDb> notes;
};

TEST_F(NoteGeneration, StreamedAnswerBecomesAnAutomaticNoteInNotesDb) {
  // Pieces of three characters split the JSON inside keys and words, so the note can come out
  // right only if the deltas are joined before parsing.
  server.route("POST", "/api/ai/openai/stream",
               streamed(R"({"title":"Launch moved to May","content":"<p>The launch moves to <b>May</b>.</p>"})", 3));
  // The start time lies 1,000,000 ms before kNow, which lets the checks below tell createdAt,
  // taken from the session, from updatedAt, taken from the clock.
  auto result = generate({{"transcript", "  \n" + kTranscript + "\n  "}, {"durationSec", 95},
                          {"sessionStartedAt", 1'759'999'000'000}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, nullptr);

  auto sent = server.received("/api/ai/openai/stream");
  ASSERT_EQ(sent.size(), 1u);
  // Compared as JSON, so key order does not matter. The user message is the transcript without its
  // surrounding white space, and the token travels in the authorization header and not in the
  // body.
  EXPECT_EQ(sent[0].json_body(), (json{{"messages", json::array({{{"content", kPrompt}, {"role", "system"}},
                                                                 {{"content", kTranscript}, {"role", "user"}}})},
                                       {"model", "gpt-4o-mini"},
                                       {"stream", true}}));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + kGood);
  EXPECT_EQ(sent[0].header("x-app-client"), app_client());

  auto all = stored();
  ASSERT_EQ(all.size(), 1u);
  const ordered_json& note = all[0];
  EXPECT_EQ(note["title"], "Launch moved to May");
  EXPECT_EQ(note["content"], "<p>The launch moves to <b>May</b>.</p>") << "stored as the model wrote it";
  EXPECT_EQ(note["tags"], nullptr);
  EXPECT_EQ(note["noteType"], "automatic");
  EXPECT_EQ(note["status"], "ready");
  EXPECT_EQ(note["transcript"], kTranscript) << "the trimmed transcript";
  EXPECT_EQ(note["duration"], 95);
  EXPECT_EQ(note["createdAt"], 1'759'999'000'000);
  EXPECT_EQ(note["updatedAt"], kNow);
  EXPECT_EQ(note["favorite"], false);
  EXPECT_EQ(note["archived"], false);
  EXPECT_EQ(note["color"], nullptr);
  EXPECT_EQ(note["typeLabel"], nullptr);

  auto created = f.shell.events_named("notes:created");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].payload, note);
  EXPECT_EQ(f.shell.events().size(), 1u) << "no stream events for a note";
}

TEST_F(NoteGeneration, WithoutStartTimeOrDurationTheNoteIsStampedNow) {
  auto result = generate({{"transcript", kTranscript}});
  ASSERT_TRUE(result) << result.error();
  auto all = stored();
  ASSERT_EQ(all.size(), 1u);
  // The stand-in's default answer is plain text: its first line is the title.
  EXPECT_EQ(all[0]["title"], "Hello, world");
  EXPECT_EQ(all[0]["content"], "<p></p>");
  // With no sessionStartedAt the clock supplies both stamps, while a missing duration stays null.
  EXPECT_EQ(all[0]["createdAt"], kNow);
  EXPECT_EQ(all[0]["updatedAt"], kNow);
  EXPECT_EQ(all[0]["duration"], nullptr);
}

TEST_F(NoteGeneration, TranscriptsUnderFortyCharactersAreNotSent) {
  const std::string forty(40, 'x');
  // The length is taken after trimming: this text has 44 characters in all but 39 once the white
  // space is gone. Skipping it counts as success with a null result, not as an error.
  auto short_one = generate({{"transcript", " \n" + forty.substr(1) + "\n\t "}});
  ASSERT_TRUE(short_one);
  EXPECT_EQ(*short_one, nullptr);
  // Forty characters, not bytes: 39 two-byte letters are still too short.
  std::string accented_text;
  for (int i = 0; i < 39; ++i) accented_text += "\xC3\xA9";
  // These 39 letters take 78 bytes, so a limit counted in bytes would let them through.
  auto accented = generate({{"transcript", accented_text}});
  ASSERT_TRUE(accented);
  EXPECT_TRUE(server.received().empty());
  EXPECT_TRUE(stored().empty());

  // Exactly forty characters is enough, which pins the limit as inclusive.
  auto sent = generate({{"transcript", forty}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(server.received("/api/ai/openai/stream").size(), 1u);
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(NoteGeneration, FailuresStoreNothing) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;  // "" : any non-empty text
  };
  // The 27 characters make seven deltas, so the whole JSON arrives before the connection breaks.
  // Even a complete answer must not be stored when its stream did not end properly.
  Reply cut = streamed(R"({"title":"T","content":"C"})", 4);
  cut.pieces.pop_back();
  cut.cut = true;
  // The error text is a fixed prefix, the status, its reason phrase, a space and at most 500
  // characters of the body. With an empty body the space remains, as in the 599 row.
  const std::vector<Case> cases = {
      {"unauthorized", Reply::text(401, "unauthorized"), "Note generation request failed: 401 Unauthorized unauthorized"},
      {"long body cut to 500", Reply::text(502, std::string(600, 'e')),
       "Note generation request failed: 502 Bad Gateway " + std::string(500, 'e')},
      {"unknown status", Reply::text(599, ""), "Note generation request failed: 599 <unknown status code> "},
      {"stream broken", cut, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("POST", "/api/ai/openai/stream", c.reply);
    auto result = generate({{"transcript", kTranscript}});
    ASSERT_FALSE(result);
    if (c.error.empty()) {
      EXPECT_FALSE(result.error().empty());
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
  }
  // Nothing is expected to listen on port 1, so this covers a service that cannot be reached. The
  // guard still restores the value it saved when it was built.
  base.set("http://127.0.0.1:1");
  EXPECT_FALSE(generate({{"transcript", kTranscript}}));
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(f.shell.events().empty());
}

TEST_F(NoteGeneration, AFailedAnswerIsReadOnlyAsFarAsItIsQuoted) {
  // A failed answer whose body goes on and on: the client stops reading and hangs up.
  std::promise<bool> writer_saw_close;
  auto saw = writer_saw_close.get_future();
  Reply endless;
  endless.status = 500;
  // A write returns false once the client has closed the connection, which ends the loop early.
  // The promise is captured by reference and must stay alive until the writer has set it.
  endless.stream = [&writer_saw_close](dorv::testing::StreamWriter& w) {
    bool alive = true;
    for (int i = 0; i < 1024 && alive; ++i) alive = w.write(std::string(64 << 10, 'e'));  // 64 MiB at most
    writer_saw_close.set_value(!alive);
  };
  server.route("POST", "/api/ai/openai/stream", endless);
  auto result = generate({{"transcript", kTranscript}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Note generation request failed: 500 Internal Server Error " + std::string(500, 'e'));
  // Waits for the writer to finish, so the promise is not destroyed under it. The wait ends even
  // if the client reads everything, because the loop is bounded.
  EXPECT_TRUE(saw.get()) << "the whole body was read";
  EXPECT_TRUE(stored().empty());
}

TEST_F(NoteGeneration, BrokenStoreLockIsTheCommandsError) {
  {
    // The inner scope releases the lock before the command runs, leaving only the poisoned state
    // behind.
    auto lock = notes->lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  auto result = generate({{"transcript", kTranscript}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(f.shell.events_named("notes:created").empty());
}

TEST_F(NoteGeneration, StreamEndingWithoutEndMarkLosesItsUnfinishedLine) {
  // A size of 100 keeps the title in one delta.
  Reply reply = streamed("Title line", 100);
  reply.pieces.pop_back();  // no "[DONE]"
  reply.pieces.push_back(R"(data: {"choices":[{"delta":{"content":"\nlost"}}]})");  // no line feed
  server.route("POST", "/api/ai/openai/stream", reply);
  // Unlike a broken connection, a stream that closes without its end mark still yields a note. Had
  // the last line been used, the answer would have two lines and the content would hold the word
  // lost.
  ASSERT_TRUE(generate({{"transcript", kTranscript}}));
  auto all = stored();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["title"], "Title line");
  EXPECT_EQ(all[0]["content"], "<p></p>");
}

TEST_F(NoteGeneration, ArgumentsAreChecked) {
  // The rows are a missing transcript, a fractional duration and a start time given as text.
  for (const json& args : {json{{"token", kGood}}, json{{"transcript", kTranscript}, {"durationSec", 1.5}},
                           json{{"transcript", kTranscript}, {"sessionStartedAt", "now"}}}) {
    auto reply = f.call("generate_note_from_transcript", args);
    ASSERT_FALSE(reply.result) << args;
    EXPECT_THAT(reply.result.error(), ::testing::StartsWith("invalid args"));
  }
}

// An answer that parses as JSON gives its title and content fields. A title that is missing or not
// a string becomes kUntitledNote, and missing content becomes the whole answer in a paragraph. Any
// other answer is read as plain text, with its first line as title and the rest as one paragraph.
TEST(DeriveNote, TitleAndContentFromTheAnswer) {
  struct Case {
    std::string answer;
    NoteText want;
  };
  // In the My title row the title line is trimmed, and the remaining lines first, empty and third
  // are joined with single spaces, which leaves two spaces between the words. JSON followed by
  // other text does not parse, so that whole line becomes the title.
  const std::vector<Case> cases = {
      {R"({"title":"T","content":"<ul><li>a</li></ul>"})", {"T", "<ul><li>a</li></ul>"}},
      {"  \n{\"title\":\"\",\"content\":\"\"}\n", {"", ""}},
      {R"({"title":"T"})", {"T", R"(<p>{"title":"T"}</p>)"}},
      {R"({"title":7,"content":"C"})", {kUntitledNote, "C"}},
      {R"(["title","content"])", {kUntitledNote, R"(<p>["title","content"]</p>)"}},
      {"42", {kUntitledNote, "<p>42</p>"}},
      {"```json\n{\"title\":\"T\",\n\"content\":\"C\"}\n```",
       {"```json", "<p>{\"title\":\"T\", \"content\":\"C\"} ```</p>"}},
      {"  My title  \r\nfirst\r\n\r\nthird", {"My title", "<p>first  third</p>"}},
      {"Only a title", {"Only a title", "<p></p>"}},
      {"", {kUntitledNote, "<p></p>"}},
      {" \n\t ", {kUntitledNote, "<p></p>"}},
      {"{\"title\":\"T\"} trailing", {"{\"title\":\"T\"} trailing", "<p></p>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_note(c.answer), c.want) << c.answer;
}

TEST(DeriveNote, SystemPromptIsTheFixedText) {
  // Counted in bytes, with the dash taking three. The fixed number catches an edit made to both
  // copies of the prompt alike.
  EXPECT_EQ(kPrompt.size(), 412u);
  EXPECT_EQ(kNoteSystemPrompt, kPrompt);
}

}  // namespace
}  // namespace dorv::service
