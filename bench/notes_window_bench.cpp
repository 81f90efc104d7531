// The real program under a display (run under xvfb-run) with 1,000 and 10,000 stored notes: from
// opening the notes window to its first page of cards, and from a search keystroke to the filtered
// list. Loading and search go over every note; only one page of cards is drawn.
// BM_NotesWindowAgainstItsFloors weighs, in one run and so under one machine load, the window at
// 10,000 notes against the window at 10 notes, and that against the help window (a window of the same
// program with a small page), with the split of the time and a search keystroke at 10,000 notes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>

#include "gui/desktop.hpp"
#include "gui/gui_driver.hpp"
#include "store/databases.hpp"
#include "store/notes.hpp"
#include "support/test_support.hpp"

namespace {

using namespace dorv::gui;
namespace store = dorv::store;

// The program under test; DORV_BINARY in the environment names another build to compare with.
const char* binary() {
  const char* other = std::getenv("DORV_BINARY");
  return other && *other ? other : DORV_BINARY;
}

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

// Each run starts on a copy of the seeded home, so that no run sees what an earlier one changed.
void copy_home(const fs::path& seeded, const fs::path& home) {
  fs::create_directories(home / "data");
  fs::copy(seeded / "data", home / "data", fs::copy_options::recursive);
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
      copy_home(seeded.path() / "home", dir.path() / "home");
      RunningApp app(binary(), dir.path() / "home");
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
  RunningApp app(binary(), dir.path() / "home");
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

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

struct Opened {
  double total_ms;    // the open command to the first painted frame of the page's content
  double window_ms;   // of which: the command to the page's start (window and web view)
  double page_ms;     // and: the page's start to that frame, as the page's own clock has it
};

// Opens `window` through `command` in a program just started on `home`, until `ready` (a script that
// resolves once the page shows its content) has seen a frame.
Opened open_once(const fs::path& seeded, const std::string& command, const std::string& window, const std::string& ready) {
  dorv::testing::TempDir dir;
  copy_home(seeded, dir.path() / "home");
  RunningApp app(binary(), dir.path() / "home");
  app.request({{"op", "wait_loaded"}, {"window", "main"}});
  // The bar's start-up (its onboarding check, its entry animation) shares the pages' thread: measured
  // after it, so that neither window pays for it.
  wait_bar_settled(app);
  const double start = wall_ms();
  app.call("main", command);
  app.request({{"op", "wait_loaded"}, {"window", window}});
  const json page = app.eval(window, ready + " await new Promise((r) => requestAnimationFrame(() => r())); return [performance.timeOrigin, performance.now()];");
  const double end = wall_ms();
  return {end - start, page[0].get<double>() - start, page[1].get<double>()};
}

void BM_NotesWindowAgainstItsFloors(benchmark::State& state) {
  if (!have_display(state)) return;
  dorv::testing::TempDir small, large;
  seed(small.path() / "home", 10);
  seed(large.path() / "home", 10000);
  const std::string help_ready =
      "await new Promise((ok) => { const tick = () => document.querySelector('[data-testid=help-window] li') ? ok() : requestAnimationFrame(tick); tick(); });";
  std::vector<double> help, notes10, notes10k, window10, window10k, help_window, help_page, page10, page10k;
  const double load_before = load_average();
  for (auto _ : state) {
    // Interleaved, so that a change of the machine's load weighs on all three alike.
    for (int run = 0; run < 9; ++run) {
      auto h = open_once(small.path() / "home", "open_help_window", "help", help_ready);
      help.push_back(h.total_ms);
      help_window.push_back(h.window_ms);
      help_page.push_back(h.page_ms);
      auto a = open_once(small.path() / "home", "open_notes_window", "notes", wait_cards(10, "bench-0"));
      notes10.push_back(a.total_ms);
      window10.push_back(a.window_ms);
      page10.push_back(a.page_ms);
      auto b = open_once(large.path() / "home", "open_notes_window", "notes", wait_cards(10, "bench-0"));
      notes10k.push_back(b.total_ms);
      window10k.push_back(b.window_ms);
      page10k.push_back(b.page_ms);
    }
  }
  // The reply of get_notes at 10,000 notes, in the open window: its size and its round trip.
  dorv::testing::TempDir dir;
  copy_home(large.path() / "home", dir.path() / "home");
  RunningApp app(binary(), dir.path() / "home");
  app.request({{"op", "wait_loaded"}, {"window", "main"}});
  app.call("main", "open_notes_window");
  app.request({{"op", "wait_loaded"}, {"window", "notes"}});
  json reply = app.eval("notes", wait_cards(10, "bench-0") +
                                     " const times = []; let size = 0; for (let i = 0; i < 5; i++) { const t0 = performance.now();"
                                     " const all = await window.__dorvPage.invoke('get_notes'); times.push(performance.now() - t0);"
                                     " size = JSON.stringify(all).length; } times.sort((a, b) => a - b); return { ms: times[2], bytes: size };");
  // A search keystroke at 10,000 notes, in the same window.
  app.eval("notes", "window.dispatchEvent(new KeyboardEvent('keydown', { key: '/' })); return null;");
  std::vector<double> keys;
  for (int run = 0; run < 30; ++run) {
    const std::string id = "bench-" + std::to_string((run * 37) % 10000);
    const std::string query = "Meeting " + std::to_string((run * 37) % 10000) + " ";
    const std::string set =
        "const box = document.querySelector('[data-testid=search-input]'); const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;";
    keys.push_back(app.eval("notes", set + " setter.call(box, " + json(query.substr(0, query.size() - 1)).dump() +
                                         "); box.dispatchEvent(new Event('input', { bubbles: true })); await new Promise(r => setTimeout(r, 50));"
                                         " const t0 = performance.now(); setter.call(box, " + json(query).dump() +
                                         "); box.dispatchEvent(new Event('input', { bubbles: true })); " + wait_cards(1, id) +
                                         " const t = performance.now() - t0; setter.call(box, ''); box.dispatchEvent(new Event('input', { bubbles: true }));" +
                                         wait_cards(10, "bench-0") + " return t;")
                       .get<double>());
  }
  const double frame = app.eval("notes", "const t = []; let last = 0; await new Promise((ok) => { const f = (now) => { if (last) t.push(now - last); last = now; t.length < 30 ? requestAnimationFrame(f) : ok(); }; requestAnimationFrame(f); }); t.sort((a, b) => a - b); return t[15];").get<double>();

  const auto m = [](const std::vector<double>& v) { return percentile(v, 0.5); };
  state.counters["load_avg_before"] = load_before;
  state.counters["load_avg_after"] = load_average();
  state.counters["help_ms"] = m(help);
  state.counters["notes10_ms"] = m(notes10);
  state.counters["notes10k_ms"] = m(notes10k);
  state.counters["help_window_ms"] = m(help_window);
  state.counters["help_page_ms"] = m(help_page);
  state.counters["notes10_page_ms"] = m(page10);
  state.counters["notes10k_page_ms"] = m(page10k);
  state.counters["notes10_window_ms"] = m(window10);
  state.counters["notes10k_window_ms"] = m(window10k);
  state.counters["ratio_10k_to_10"] = m(notes10k) / m(notes10);        // bound 1.3
  state.counters["ratio_10_to_help"] = m(notes10) / m(help);           // bound 1.5
  state.counters["get_notes_10k_ms"] = reply["ms"].get<double>();
  state.counters["get_notes_10k_kB"] = reply["bytes"].get<double>() / 1024;
  state.counters["key_p95_ms"] = percentile(keys, 0.95);
  state.counters["frame_ms"] = frame;
  state.counters["key_p95_to_bound"] = percentile(keys, 0.95) / (frame + 16);  // bound 1
}
BENCHMARK(BM_NotesWindowAgainstItsFloors)->Iterations(1)->Unit(benchmark::kMillisecond);

// Where the notes page's time goes at 10 notes, on the page's own clock: its document, its scripts and
// styles, the language, the notes chunk, the first cards.
void BM_NotesPageTimeline(benchmark::State& state) {
  if (!have_display(state)) return;
  dorv::testing::TempDir small;
  seed(small.path() / "home", 10);
  std::map<std::string, std::vector<double>> marks;
  for (auto _ : state) {
    for (int run = 0; run < 5; ++run) {
      dorv::testing::TempDir dir;
      copy_home(small.path() / "home", dir.path() / "home");
      RunningApp app(binary(), dir.path() / "home");
      app.request({{"op", "wait_loaded"}, {"window", "main"}});
      wait_bar_settled(app);
      app.call("main", "open_notes_window");
      app.request({{"op", "wait_loaded"}, {"window", "notes"}});
      const double asked = wall_ms();
      json t = app.eval("notes", "const seen = {}; const poll = (name, test) => new Promise((ok) => { const tick = () => { if (test()) { seen[name] = performance.now(); ok(); } else requestAnimationFrame(tick); }; tick(); });"
                                 " await Promise.all([poll('panel', () => !!document.querySelector('[data-testid=notes-panel]')), poll('cards', () => document.querySelectorAll('[data-testid=note-card]').length === 10)]);"
                                 " const n = performance.getEntriesByType('navigation')[0] || {}; return { response_end: n.responseEnd, dom_interactive: n.domInteractive, dom_loaded: n.domContentLoadedEventEnd, load: n.loadEventEnd, panel: seen.panel, cards: seen.cards, shown_at: window.__shownAt ?? null };");
      for (auto& [k, v] : t.items())
        if (v.is_number()) marks[k].push_back(v.get<double>());
      // The help window's document, asked for the same way, for comparison.
      app.call("main", "open_help_window");
      app.request({{"op", "wait_loaded"}, {"window", "help"}});
      json h = app.eval("help", "const n = performance.getEntriesByType('navigation')[0] || {}; return { help_response_end: n.responseEnd, help_dom_interactive: n.domInteractive };");
      for (auto& [k, v] : h.items())
        if (v.is_number()) marks[k].push_back(v.get<double>());
      (void)asked;
    }
  }
  for (auto& [k, v] : marks) state.counters[k + "_ms"] = percentile(v, 0.5);
}
BENCHMARK(BM_NotesPageTimeline)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
