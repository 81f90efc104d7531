// The notes and conversation stores as the pages use them: a command in, JSON out, on a real
// database file with 10,000 notes and a conversation of 1,000 messages.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>

#include "store/commands.hpp"
#include "core/random.hpp"
#include "store/conversations.hpp"
#include "store/notes.hpp"
#include "shell/page_message.hpp"
#include "support/test_support.hpp"

namespace {
using namespace dorv;

// Times page commands against one seeded pair of databases held behind a fake app. The benchmarks
// share a single Stores object, so they see the same rows and the seeding is paid for once, on
// first use. Command benchmarks go through run, which repeats call; call sends an invocation to
// the dispatcher and takes the length of the reply frame. BM_ScanNotesTable leaves the dispatcher
// out and steps its own statement over the same notes.
struct Stores {
  testing::FakeApp f;
  std::shared_ptr<store::NotesDb> notes;
  std::shared_ptr<store::ConversationsDb> conversations;
  std::string conversation_id;

  Stores() {
    const auto& data = f.app->paths().data_dir;
    notes = std::make_shared<store::NotesDb>(store::open_notes_db(data).value());
    conversations = std::make_shared<store::ConversationsDb>(store::open_conversations_db(data).value());
    f.app->state().manage(notes);
    f.app->state().manage(conversations);
    store::register_notes_commands(*f.dispatcher);
    store::register_conversation_commands(*f.dispatcher);
    seed_notes(10'000);
    seed_conversation(1'000);
  }

  // Fills the table in one transaction, since SQLite would otherwise commit every insert
  // separately. Apart from the random ids, each field follows from i, so the rows have the same
  // shape in every run.
  void seed_notes(int count) {
    auto lock = notes->lock().value();
    auto done = store::sqlite::in_transaction(*lock, [&](store::sqlite::Connection& db) -> Status {
      for (int i = 0; i < count; ++i) {
        store::Note n;
        n.id = uuid_v4();
        n.title = fmt::format("Meeting notes {}", i);
        // Every hundredth note holds the word that BM_SearchNotes looks for: 100 of 10,000.
        n.content = fmt::format("<p>Discussed the roadmap, hiring and budget for quarter {}{}.</p>", i % 4,
                                i % 100 == 0 ? " with the needle project" : "");
        n.note_type = i % 2 ? "automatic" : "manual";
        // Multiples of ten are even, so every draft is also manual: the filter on manual drafts
        // has 1,000 matching notes, the one on automatic notes 5,000.
        n.status = i % 10 ? "ready" : "draft";
        n.transcript = i % 2 ? std::optional<std::string>(std::string(400, 't')) : std::nullopt;
        // Times lie one millisecond apart, so ordering by createdAt meets no ties.
        n.created_at = n.updated_at = 1'700'000'000'000 + i;
        TRY(store::notes::insert(db, n));
      }
      return ok();
    });
    if (!done) throw std::runtime_error(done.error());
  }

  void seed_conversation(int messages) {
    auto lock = conversations->lock().value();
    auto made = store::conversations::create(*lock, "Long chat", "ask", std::nullopt).value();
    // Kept for two uses: the inserts below bind it as their conversationId, and
    // BM_LoadConversation asks for it.
    conversation_id = made.id;
    auto done = store::sqlite::in_transaction(*lock, [&](store::sqlite::Connection& db) -> Status {
      for (int i = 0; i < messages; ++i)
        TRY(db.execute("INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp, "
                       "tokensUsed, model) VALUES (?1, ?2, ?3, ?4, 'text', ?5, ?6, 'gpt')",
                       uuid_v4(), conversation_id, i % 2 ? "assistant" : "user",
                       fmt::format("Message {}: {}", i, std::string(300, 'm')), std::int64_t(i), std::int64_t(i % 50)));
      return ok();
    });
    if (!done) throw std::runtime_error(done.error());
  }

  // Runs a synchronous command as the page calls it: through the dispatcher to the text of the
  // reply frame the page receives. The length of that text.
  std::size_t call(const char* command, json payload) {
    // The reply callbacks write to this local by reference, so the command must answer before
    // dispatch returns. Without an answer the length stays 0.
    std::size_t size = 0;
    auto check = [](bool ok, const std::string& frame) {
      // An error reply throws with its frame as the text, so its length is never taken for a
      // result's.
      if (!ok) throw std::runtime_error(frame);
      return frame.size();
    };
    shell::Invocation inv{command, std::move(payload), "main"};
    inv.reply = [&](Result<ordered_json> r) {
      // Read before r is moved into reply_frame.
      bool ok = r.has_value();
      size = check(ok, shell::reply_frame(std::move(r)));
    };
    inv.reply_text = [&](Result<shell::JsonText> r) {
      bool ok = r.has_value();
      size = check(ok, shell::reply_frame(std::move(r)));
    };
    f.dispatcher->dispatch(std::move(inv));
    return size;
  }
};

Stores& stores() {
  static Stores s;
  return s;
}

void run(benchmark::State& state, const char* command, json payload) {
  auto& s = stores();
  std::size_t bytes = 0;
  // The payload is copied on each pass because call consumes its argument; that small copy is part
  // of the measured time.
  for (auto _ : state) bytes = s.call(command, payload);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_GetNotes(benchmark::State& state) { run(state, "get_notes", json::object()); }

void BM_SearchNotes(benchmark::State& state) { run(state, "search_notes", {{"query", "needle"}}); }
void BM_FilterNotes(benchmark::State& state) {
  run(state, "filter_notes", {{"noteType", "manual"}, {"status", "draft"}});
}
void BM_FilterNotesByType(benchmark::State& state) { run(state, "filter_notes", {{"noteType", "automatic"}}); }
void BM_LoadConversation(benchmark::State& state) {
  run(state, "get_conversation", {{"id", stores().conversation_id}});
}

// The engine's share of get_notes: the same statement stepped and every cell read, no records made.
void BM_ScanNotesTable(benchmark::State& state) {
  // Fetched before the loop, so that a first call's seeding is not timed.
  auto& s = stores();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Declared before the statement, so the statement is destroyed first, while the lock is still
    // held.
    auto lock = s.notes->lock().value();
    auto statement = lock->prepare("SELECT id, title, content, tags, noteType, status, transcript, duration, createdAt, "
                                   "updatedAt, favorite, archived, color, typeLabel FROM notes ORDER BY createdAt DESC")
                         .value();
    while (statement.step().value())
      for (int i = 0; i < 14; ++i) {
        // Columns 7 to 11, duration to archived, are read as integers and the other nine as text.
        // These bounds and the 14 follow the SELECT list and must change with it.
        if (i >= 7 && i <= 11) {
          bytes += statement.get<std::optional<std::int64_t>>(i).value().has_value();
        } else {
          bytes += statement.get<std::optional<std::string>>(i).value().value_or("").size();
        }
      }
  }
  // Uses the sum, so that the compiler cannot drop the reads that feed it.
  benchmark::DoNotOptimize(bytes);
}

BENCHMARK(BM_ScanNotesTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterNotesByType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConversation)->Unit(benchmark::kMillisecond);

}  // namespace
