// The real program under a display (run under xvfb-run) with 1,000 and 10,000 stored notes: from
// opening the notes window to its first page of cards, and from a search keystroke to the filtered
// list. Loading and search go over every note; only one page of cards is drawn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "gui/gui_driver.hpp"
#include "store/databases.hpp"
#include "store/notes.hpp"
#include "support/test_support.hpp"

namespace {

using namespace dorv::gui;
namespace store = dorv::store;

bool have_display(benchmark::State& state) {
  if (std::getenv("DISPLAY")) return true;
  state.SkipWithError("needs a display: run under xvfb-run");
  return false;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// N automatic notes of a few paragraphs, within the last 20 days so that the start-up clean-up keeps them.
void seed(const fs::path& home, int n) {
  auto db = store::open_notes_db(home / "data" / "com.dorv.app");
  if (!db) throw std::runtime_error(db.error());
  (void)db->execute_batch("BEGIN");
  const auto now = now_ms();
  for (int i = 0; i < n; ++i) {
    store::Note note;
    note.id = "bench-" + std::to_string(i);
    note.title = "Meeting " + std::to_string(i) + " (auto)";
    note.content = "<h2>Summary</h2><p>Discussed the roadmap, hiring and budget for item " + std::to_string(i) +
                   ".</p><ul><li>Action one</li><li>Action two</li></ul><p>Next steps agreed with the team.</p>";
    note.note_type = "automatic";
    note.status = "ready";
    note.duration = 1800;
    note.created_at = now - static_cast<std::int64_t>(i) * (20LL * 86'400'000 / n);
    note.updated_at = note.created_at;
    if (!store::notes::insert(*db, note)) throw std::runtime_error("insert failed");
  }
  (void)db->execute_batch("COMMIT");
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::min<double>(v.size() - 1, std::ceil(p * v.size()) - 1));
  return v[i];
}

// Resolves once the list shows `count` cards whose first is `first_id` (or any first when empty).
std::string wait_cards(int count, const std::string& first_id) {
  return "await new Promise((ok) => { const done = () => { const c = document.querySelectorAll('[data-testid=note-card]');"
         " return c.length === " + std::to_string(count) + " && (" + json(first_id).dump() + " === '' || c[0].getAttribute('data-note-id') === " +
         json(first_id).dump() + "); }; const tick = () => done() ? ok() : requestAnimationFrame(tick); tick(); });";
}

void BM_NotesWindowOpenToFirstPage(benchmark::State& state) {
  if (!have_display(state)) return;
  const int n = static_cast<int>(state.range(0));
  dorv::testing::TempDir seeded;
  seed(seeded.path() / "home", n);
  std::vector<double> samples;
  for (auto _ : state) {
    for (int run = 0; run < 7; ++run) {
      dorv::testing::TempDir dir;
      fs::create_directories(dir.path() / "home" / "data");
      fs::copy(seeded.path() / "home" / "data", dir.path() / "home" / "data", fs::copy_options::recursive);
      RunningApp app(DORV_BINARY, dir.path() / "home");
      app.request({{"op", "wait_loaded"}, {"window", "main"}});
      auto start = std::chrono::steady_clock::now();
      app.call("main", "open_notes_window");
      app.request({{"op", "wait_loaded"}, {"window", "notes"}});
      app.eval("notes", wait_cards(10, "bench-0") + " return null;");
      samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["median_ms"] = percentile(samples, 0.5);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["runs"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_NotesWindowOpenToFirstPage)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NotesSearchKeystrokeToFilteredList(benchmark::State& state) {
  if (!have_display(state)) return;
  const int n = static_cast<int>(state.range(0));
  dorv::testing::TempDir dir;
  seed(dir.path() / "home", n);
  RunningApp app(DORV_BINARY, dir.path() / "home");
  app.request({{"op", "wait_loaded"}, {"window", "main"}});
  app.call("main", "open_notes_window");
  app.request({{"op", "wait_loaded"}, {"window", "notes"}});
  app.eval("notes", wait_cards(10, "bench-0") + " window.dispatchEvent(new KeyboardEvent('keydown', { key: '/' })); return null;");
  std::vector<double> samples;
  for (auto _ : state) {
    for (int run = 0; run < 30; ++run) {
      // One keystroke that narrows the list to one note, measured in the page from the input event
      // to the frame that shows it; then the search is emptied again (not measured).
      const std::string id = "bench-" + std::to_string((run * 37) % n);
      const std::string query = "Meeting " + std::to_string((run * 37) % n) + " ";
      const std::string set =
          "const box = document.querySelector('[data-testid=search-input]'); const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;";
      json ms = app.eval("notes", set + " setter.call(box, " + json(query.substr(0, query.size() - 1)).dump() +
                                      "); box.dispatchEvent(new Event('input', { bubbles: true })); await new Promise(r => setTimeout(r, 50));"
                                      " const t0 = performance.now(); setter.call(box, " + json(query).dump() +
                                      "); box.dispatchEvent(new Event('input', { bubbles: true })); " + wait_cards(1, id) +
                                      " const t = performance.now() - t0; setter.call(box, ''); box.dispatchEvent(new Event('input', { bubbles: true }));" +
                                      wait_cards(10, "bench-0") + " return t;");
      samples.push_back(ms.get<double>());
    }
  }
  state.counters["median_ms"] = percentile(samples, 0.5);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["runs"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_NotesSearchKeystrokeToFilteredList)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
