// The real program under a display (run under xvfb-run) with the stand-in web service and realtime
// server and a private PulseAudio daemon: a live answer streamed in pieces, one every 25 ms, after a
// second and a half in which the page rests. Two answers: 2,000 words in one paragraph, and a
// realistic interview answer of about 300 words (an opening, a list, a closing line). The stand-in
// notes the wall-clock time of each piece it sends; a MutationObserver in the Listen page notes when
// that piece's text is in the page, on the same clock, and an animation frame loop notes every frame.
// The page's speed is read against its own rest, as every window shares one web process: its frame
// rate in the second before the answer against its rate while the answer streams, and the first
// tenth of the pieces against the last tenth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "gui/gui_driver.hpp"
#include "peers/realtime_server.hpp"
#include "peers/web_service.hpp"
#include "support/private_daemon.hpp"
#include "support/test_support.hpp"

namespace {

using namespace dorv::gui;
using dorv::testing::RealtimeConnection;
using dorv::testing::RealtimeFrame;
using dorv::testing::RealtimeServerStandIn;
using dorv::testing::WebServiceStandIn;

constexpr auto kSpacing = std::chrono::milliseconds(25);
constexpr auto kRest = std::chrono::milliseconds(1500);
const std::string kQuestion = "How would you design a rate limiter for a public API that many clients share?";

// The program under test; DORV_BINARY in the environment names another build to compare with.
const char* binary() {
  const char* other = std::getenv("DORV_BINARY");
  return other && *other ? other : DORV_BINARY;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Each piece ends with its own mark ("m7z": no mark is the start of another).
std::string mark(std::size_t i) { return "m" + std::to_string(i) + "z "; }

// 200 pieces of ten words in one paragraph.
std::vector<std::string> long_answer() {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < 200; ++i) {
    std::string out;
    for (int w = 0; w < 9; ++w) out += "word ";
    pieces.push_back(out + mark(i));
  }
  return pieces;
}

// About 300 words as an interview answer comes: an opening line, a list of points with the words
// that are bolded, and a closing line, cut into pieces of about ten words.
std::vector<std::string> interview_answer() {
  const std::vector<std::string> lines = {
      "I would start from the limits the product needs and keep the design simple enough to run and explain.",
      "- Identify each client by its API key, and fall back to the address for anonymous calls, so limits follow the caller.",
      "- Use a token bucket per client: it allows short bursts and keeps the average rate, which suits a public API well.",
      "- Keep the buckets in Redis with a short expiry, so every instance of the service shares one view of each client.",
      "- Make the check one atomic script in Redis, reading and updating the bucket in a single round trip to avoid races.",
      "- Return status 429 with a Retry-After header, and send the remaining quota in headers so clients can slow down.",
      "- Store the limits per plan in a database table with a small cache, so support can change them without a deploy.",
      "- Measure rejected calls and latency of the check, and alert when one client suddenly takes most of the capacity.",
      "- If Redis is down, fail open for a short while with a local limit per instance, rather than rejecting every call.",
      "- Give internal services their own higher limits through the same path, so one mechanism covers every caller we have.",
      "- Document the limits and the headers in the public reference, with an example of a client that backs off politely.",
      "- Log each rejected call with the client and the rule that matched, so support can answer questions about blocked calls.",
      "- Review the limits every quarter against real usage, and raise them for plans where customers keep hitting the ceiling.",
      "Finally I would load test it with realistic traffic before the launch and tune the bucket sizes from what we see, then roll it out to a small share of clients first and widen it once the numbers look right.",
  };
  std::vector<std::string> pieces;
  std::string piece;
  int words = 0;
  for (const auto& line : lines) {
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      piece += line.substr(at, end - at);
      at = end + 1;
      if (++words == 9 || at >= line.size()) {
        piece += " " + mark(pieces.size());
        if (at >= line.size()) piece.back() = '\n';
        pieces.push_back(piece);
        piece.clear();
        words = 0;
      } else {
        piece += ' ';
      }
    }
  }
  return pieces;
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Installed before Start: the time each mark first shows in the answer, and every frame.
const char* kObserver = R"JS(
  const seen = [], frames = [];
  let next = 0;
  const now = () => performance.timeOrigin + performance.now();
  const look = () => {
    const answer = document.querySelector('[data-testid=answer-single]');
    if (!answer) return;
    const text = answer.textContent;
    while (next < PIECES && text.includes('m' + next + 'z')) { seen.push(now()); next++; }
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  const frame = () => {
    frames.push(now());
    if (next < PIECES) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__listenBench = () => ({ seen, frames, next });
  return true;)JS";

double median_of(std::vector<double> v) { return v.empty() ? 0 : quantile(std::move(v), 0.5); }

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

void BM_ListenAnswerToPage(benchmark::State& state, std::vector<std::string> (*make_answer)()) {
  const std::vector<std::string> pieces = make_answer();
  const int kPieces = static_cast<int>(pieces.size());
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  dorv::testing::TempDir dir;
  dorv::testing::PrivateDaemon daemon(440);
  if (!daemon.skip_reason.empty()) {
    state.SkipWithError(daemon.skip_reason.c_str());
    return;
  }
  WebServiceStandIn service;
  RealtimeServerStandIn realtime;
  std::mutex mutex;
  std::vector<double> sent(kPieces, 0);
  std::vector<std::thread> streams;
  bool heard = false;
  realtime.on_text([&](RealtimeConnection& c, const RealtimeFrame& frame) {
    const std::string type = frame.type();
    if (type == "input_audio_buffer.append") {
      {
        std::lock_guard lock(mutex);
        if (heard) return;
        heard = true;
      }
      c.send_event({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "item_1"}, {"transcript", kQuestion}});
    } else if (type == "response.create") {
      // The pieces go out from a thread of their own: the server's thread sends what is queued.
      auto connection = realtime.connection(c.index());
      std::lock_guard lock(mutex);
      streams.emplace_back([connection, &sent, &mutex, &pieces, kPieces] {
        auto at = std::chrono::steady_clock::now() + kRest;
        for (int i = 0; i < kPieces; ++i) {
          std::this_thread::sleep_until(at);
          {
            std::lock_guard lock(mutex);
            sent[static_cast<std::size_t>(i)] = wall_ms();
          }
          connection->send_event({{"type", "response.output_text.delta"}, {"delta", pieces[static_cast<std::size_t>(i)]}});
          at += kSpacing;
        }
        connection->send_event({{"type", "response.done"}, {"response", {{"status", "completed"}, {"usage", {{"total_tokens", 2600}}}}}});
      });
    }
  });
  service.route("POST", "/api/ai/openai/question-detection", dorv::testing::Reply::classification("new_question", kQuestion));
  RunningApp app(binary(), dir.path() / "home", {},
                 {"DORV_API_URL_DEV=" + service.base_url(), "DORV_REALTIME_URL_DEV=" + realtime.origin(),
                  std::string("DORV_DEV_AUTH_TOKEN=") + WebServiceStandIn::kGoodToken, "PULSE_SERVER=" + daemon.server});
  app.request({{"op", "wait_loaded"}, {"window", "main"}});
  app.call("main", "open_listen_window");
  app.eval_until("listen", "return !!document.querySelector('[data-testid=listen-mode-free]')", true, std::chrono::seconds(30));
  app.eval("listen", "document.querySelector('[data-testid=listen-mode-free]').click(); return true");
  app.eval_until("listen", "return document.querySelector('[data-testid=listen-mode-free]').getAttribute('aria-checked')", "true");

  std::vector<double> latencies;
  std::vector<double> frames;
  double load = 0;
  for (auto _ : state) {
    std::string observer = kObserver;
    for (std::size_t at; (at = observer.find("PIECES")) != std::string::npos;) observer.replace(at, 6, std::to_string(kPieces));
    app.eval("listen", observer);
    app.eval("listen", "document.querySelector('[data-testid=listen-start]').click(); return true");
    json done = app.eval_until("listen", "return window.__listenBench().next", kPieces, std::chrono::seconds(90));
    load = load_average();
    if (done != kPieces) {
      state.SkipWithError(("the answer did not reach the page: " + done.dump()).c_str());
      break;
    }
    json result = app.eval("listen", "return window.__listenBench()");
    std::lock_guard lock(mutex);
    for (int i = 0; i < kPieces; ++i)
      latencies.push_back(result["seen"][static_cast<std::size_t>(i)].get<double>() - sent[static_cast<std::size_t>(i)]);
    for (const auto& f : result["frames"]) frames.push_back(f.get<double>());
  }
  app.eval("listen", "document.querySelector('[data-testid=listen-stop]')?.click(); return true");
  for (auto& t : streams) t.join();
  if (latencies.empty()) return;
  state.counters["frame_to_dom_median_ms"] = quantile(latencies, 0.5);
  state.counters["frame_to_dom_p95_ms"] = quantile(latencies, 0.95);
  state.counters["frame_to_dom_max_ms"] = quantile(latencies, 1.0);
  // The first tenth of the pieces against the last: the work a piece costs as the answer grows.
  const auto tenth = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, latencies.size() / 10));
  const double first_tenth = median_of({latencies.begin(), latencies.begin() + tenth});
  const double last_tenth = median_of({latencies.end() - tenth, latencies.end()});
  state.counters["first_tenth_ms"] = first_tenth;
  state.counters["last_tenth_ms"] = last_tenth;
  state.counters["last_over_first_plus_16"] = last_tenth / (first_tenth + 16);
  // Frames in the second before the first piece showed, against frames while the answer streamed.
  double first_seen = sent.front() + latencies.front();
  double last_seen = sent.back() + latencies.back();
  double idle = 0, streaming = 0, gap = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i] >= first_seen - 1000 && frames[i] < first_seen) idle++;
    if (frames[i] >= first_seen && frames[i] <= last_seen) {
      streaming++;
      if (i > 0) gap = std::max(gap, frames[i] - frames[i - 1]);
    }
  }
  const double streaming_rate = streaming / std::max(1e-3, (last_seen - first_seen) / 1000);
  state.counters["idle_fps"] = idle;
  state.counters["streaming_fps"] = streaming_rate;
  state.counters["streaming_over_idle_fps"] = idle > 0 ? streaming_rate / idle : 0;
  state.counters["longest_frame_gap_ms"] = gap;
  state.counters["load_average"] = load;
}
BENCHMARK_CAPTURE(BM_ListenAnswerToPage, words_2000, long_answer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ListenAnswerToPage, interview_300_words, interview_answer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
