// Server-sent-event reading: line-reader throughput, throughput with the chat item rules, and
// the latency from a received piece to the emitted "text-chat-chunk", in process and over a
// loopback HTTP connection to the stand-in service.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <mutex>
#include <string>

#include "net/http_client.hpp"
#include "net/sse_reader.hpp"
#include "peers/web_service.hpp"
#include "service/chat_stream.hpp"
#include "shell/fake/fake_shell.hpp"
#include "support/run_task.hpp"

namespace {

using dorv::json;
using Clock = std::chrono::steady_clock;

std::string chat_item(int i) {
  return "data: " + json{{"choices", json::array({{{"index", 0}, {"delta", {{"content", "token " + std::to_string(i) + " caf\xc3\xa9"}}}}})}}.dump() + "\n\n";
}

std::string chat_stream(int items) {
  std::string s;
  for (int i = 0; i < items; ++i) s += chat_item(i);
  return s;
}

// Bytes through the line reader alone, cut in pieces of state.range(0) bytes.
void BM_SseLineReader(benchmark::State& state) {
  const std::string stream = chat_stream(2000);
  const auto piece = static_cast<std::size_t>(state.range(0));
  std::size_t payloads = 0;
  for (auto _ : state) {
    dorv::net::SseLineReader reader;
    for (std::size_t i = 0; i < stream.size(); i += piece)
      reader.feed(std::string_view(stream).substr(i, piece), [&](std::string_view p) { payloads += p.size(); });
  }
  benchmark::DoNotOptimize(payloads);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_SseLineReader)->Arg(1)->Arg(64)->Arg(1024)->Arg(16 * 1024);

// The line reader, JSON parsing and the item rules, as a chat stream runs them.
void BM_SseChatItems(benchmark::State& state) {
  const std::string stream = chat_stream(2000);
  std::size_t deltas = 0;
  for (auto _ : state) {
    dorv::net::SseLineReader reader;
    dorv::service::StreamItems items{dorv::service::StreamKind::openai, std::nullopt};
    auto on_delta = [&](const std::string& d) { deltas += d.size(); };
    for (std::size_t i = 0; i < stream.size(); i += 16 * 1024)
      reader.feed(std::string_view(stream).substr(i, 16 * 1024), [&](std::string_view p) {
        json item = json::parse(p, nullptr, false);
        if (!item.is_discarded()) items.apply(item, on_delta);
      });
  }
  benchmark::DoNotOptimize(deltas);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_SseChatItems);

// One piece holding one item, to the event on the (fake) shell: the back end's own share of a
// delta's latency.
void BM_PieceToEventInProcess(benchmark::State& state) {
  dorv::shell::fake::FakeShell shell;
  const std::string piece = chat_item(1);
  dorv::net::SseLineReader reader;
  dorv::service::StreamItems items{dorv::service::StreamKind::openai, std::nullopt};
  auto on_delta = [&](const std::string& d) { (void)shell.emit_to("input", "text-chat-chunk", d); };
  std::size_t n = 0;
  for (auto _ : state) {
    reader.feed(piece, [&](std::string_view p) { items.apply(json::parse(p, nullptr, false), on_delta); });
    if (++n % 4096 == 0) {
      state.PauseTiming();
      shell.clear_events();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_PieceToEventInProcess);

// A piece written by the stand-in service to the emitted event, over a real loopback HTTP
// connection: the server stamps each piece as it writes it and waits for its event.
void BM_PieceToEventLoopback(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable cv;
  bool seen = true, stop = false;
  Clock::time_point written;
  std::vector<double> latencies_us;
  dorv::shell::fake::FakeShell shell;
  dorv::testing::WebServiceStandIn server;  // after what its stream uses: it is stopped first

  dorv::testing::Reply reply;
  reply.headers = {{"Content-Type", "text/event-stream"}};
  reply.stream = [&](dorv::testing::StreamWriter& w) {
    const std::string piece = chat_item(1);
    for (;;) {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return seen || stop; });
      if (stop) break;
      seen = false;
      written = Clock::now();
      lock.unlock();
      if (!w.write(piece)) break;
    }
    w.write("data: [DONE]\n\n");
  };
  server.route("GET", "/stream", reply);

  boost::asio::io_context io;
  auto response = dorv::testing::run_task(io, dorv::net::send({"GET", server.base_url() + "/stream", {}, {}}));
  if (!response) {
    state.SkipWithError(response.error().c_str());
    return;
  }
  dorv::net::SseLineReader reader;
  dorv::service::StreamItems items{dorv::service::StreamKind::openai, std::nullopt};
  auto on_delta = [&](const std::string& d) {
    (void)shell.emit_to("input", "text-chat-chunk", d);
    std::lock_guard lock(mutex);
    latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - written).count());
    seen = true;
    cv.notify_all();
  };
  for (auto _ : state) {
    auto piece = dorv::testing::run_task(io, response->next_piece());
    if (!piece || !*piece) {
      state.SkipWithError("stream ended");
      break;
    }
    reader.feed(**piece, [&](std::string_view p) { items.apply(json::parse(p, nullptr, false), on_delta); });
    if (latencies_us.size() % 4096 == 0) shell.clear_events();
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
    cv.notify_all();
  }
  response->close();
  std::sort(latencies_us.begin(), latencies_us.end());
  if (!latencies_us.empty()) {
    state.counters["p50_us"] = latencies_us[latencies_us.size() / 2];
    state.counters["p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
  }
}
BENCHMARK(BM_PieceToEventLoopback)->UseRealTime();

}  // namespace
