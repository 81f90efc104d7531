// The real program under a display (run under xvfb-run) with the stand-in web service and realtime
// server and a private PulseAudio daemon: a live answer of 2,000 words streamed in 200 pieces, one
// every 25 ms. The stand-in notes the wall-clock time of each piece it sends; a MutationObserver in
// the Listen page notes when that piece's text is in the page, on the same clock, and an animation
// frame loop notes the longest gap between frames while the answer streams.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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

constexpr int kPieces = 200;
constexpr int kWordsPerPiece = 10;
constexpr auto kSpacing = std::chrono::milliseconds(25);
const std::string kQuestion = "How would you design a rate limiter for a public API that many clients share?";

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Ten words, the last one the piece's own mark ("m7z": no mark is the start of another).
std::string piece(int i) {
  std::string out;
  for (int w = 0; w < kWordsPerPiece - 1; ++w) out += "word ";
  return out + "m" + std::to_string(i) + "z ";
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Installed before Start: the time each mark first shows in the answer, and the frame gaps.
const char* kObserver = R"JS(
  const seen = [];
  let next = 0, lastFrame = 0, maxGap = 0, streaming = false;
  const now = () => performance.timeOrigin + performance.now();
  const look = () => {
    const answer = document.querySelector('[data-testid=answer-single]');
    if (!answer) return;
    const text = answer.textContent;
    while (next < PIECES && text.includes('m' + next + 'z')) { seen.push(now()); next++; streaming = next < PIECES; }
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  const frame = (t) => {
    if (streaming && lastFrame) maxGap = Math.max(maxGap, t - lastFrame);
    lastFrame = t;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__listenBench = () => ({ seen, maxGap, next });
  return true;)JS";

void BM_ListenAnswerToPage(benchmark::State& state) {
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
      streams.emplace_back([connection, &sent, &mutex] {
        auto at = std::chrono::steady_clock::now();
        for (int i = 0; i < kPieces; ++i) {
          std::this_thread::sleep_until(at);
          {
            std::lock_guard lock(mutex);
            sent[static_cast<std::size_t>(i)] = wall_ms();
          }
          connection->send_event({{"type", "response.output_text.delta"}, {"delta", piece(i)}});
          at += kSpacing;
        }
        connection->send_event({{"type", "response.done"}, {"response", {{"status", "completed"}, {"usage", {{"total_tokens", 2600}}}}}});
      });
    }
  });
  service.route("POST", "/api/ai/openai/question-detection", dorv::testing::Reply::classification("new_question", kQuestion));
  RunningApp app(DORV_BINARY, dir.path() / "home", {},
                 {"DORV_API_URL_DEV=" + service.base_url(), "DORV_REALTIME_URL_DEV=" + realtime.origin(),
                  std::string("DORV_DEV_AUTH_TOKEN=") + WebServiceStandIn::kGoodToken, "PULSE_SERVER=" + daemon.server});
  app.request({{"op", "wait_loaded"}, {"window", "main"}});
  app.call("main", "open_listen_window");
  app.eval_until("listen", "return !!document.querySelector('[data-testid=listen-mode-free]')", true, std::chrono::seconds(30));
  app.eval("listen", "document.querySelector('[data-testid=listen-mode-free]').click(); return true");
  app.eval_until("listen", "return document.querySelector('[data-testid=listen-mode-free]').getAttribute('aria-checked')", "true");

  std::vector<double> latencies;
  double max_gap = 0;
  for (auto _ : state) {
    std::string observer = kObserver;
    observer.replace(observer.find("PIECES"), 6, std::to_string(kPieces));
    observer.replace(observer.find("PIECES"), 6, std::to_string(kPieces));
    app.eval("listen", observer);
    app.eval("listen", "document.querySelector('[data-testid=listen-start]').click(); return true");
    json done = app.eval_until("listen", "return window.__listenBench().next", kPieces, std::chrono::seconds(60));
    if (done != kPieces) {
      state.SkipWithError(("the answer did not reach the page: " + done.dump()).c_str());
      break;
    }
    json result = app.eval("listen", "return window.__listenBench()");
    std::lock_guard lock(mutex);
    for (int i = 0; i < kPieces; ++i)
      latencies.push_back(result["seen"][static_cast<std::size_t>(i)].get<double>() - sent[static_cast<std::size_t>(i)]);
    max_gap = std::max(max_gap, result["maxGap"].get<double>());
  }
  app.eval("listen", "document.querySelector('[data-testid=listen-stop]')?.click(); return true");
  for (auto& t : streams) t.join();
  if (latencies.empty()) return;
  state.counters["frame_to_dom_median_ms"] = quantile(latencies, 0.5);
  state.counters["frame_to_dom_p95_ms"] = quantile(latencies, 0.95);
  state.counters["frame_to_dom_max_ms"] = quantile(latencies, 1.0);
  // Where in the answer the time goes: its first piece, the middle one and the last.
  state.counters["first_piece_ms"] = latencies.front();
  state.counters["middle_piece_ms"] = latencies[kPieces / 2];
  state.counters["last_piece_ms"] = latencies[kPieces - 1];
  state.counters["longest_frame_gap_ms"] = max_gap;
}
BENCHMARK(BM_ListenAnswerToPage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
